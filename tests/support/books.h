#pragma once

// Small workbooks made in a test: a ZIP archive of stored parts, and an .xlsx of one sheet in it.

#include <QByteArray>
#include <vector>

inline void appendLe(QByteArray &out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.append(char((value >> (8 * i)) & 0xFF));
    }
}

// The CRC-32 of ZIP, bit by bit: the few bytes of these books need no table.
inline quint32 crc32Of(const QByteArray &bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// A ZIP archive of stored parts, each with the general-purpose flags and the method given.
struct ZipPart {
    QByteArray name;
    QByteArray content;
    quint16 flags = 0;
    quint16 method = 0;
};

inline QByteArray zipOf(const std::vector<ZipPart> &parts) {
    QByteArray out;
    QByteArray directory;
    for (const ZipPart &part : parts) {
        const quint32 crc = crc32Of(part.content);
        const quint32 offset = quint32(out.size());
        const auto header = [&](QByteArray &to, bool central) {
            appendLe(to, central ? 0x02014b50 : 0x04034b50, 4);
            if (central) {
                appendLe(to, 20, 2);
            }
            appendLe(to, 20, 2);
            appendLe(to, part.flags, 2);
            appendLe(to, part.method, 2);
            appendLe(to, 0, 4); // time and date
            appendLe(to, crc, 4);
            appendLe(to, quint32(part.content.size()), 4);
            appendLe(to, quint32(part.content.size()), 4);
            appendLe(to, quint32(part.name.size()), 2);
            appendLe(to, 0, 2);
            if (central) {
                appendLe(to, 0, 2 + 2 + 2); // comment length, disk, internal attributes
                appendLe(to, 0, 4);         // external attributes
                appendLe(to, offset, 4);
            }
            to += part.name;
        };
        header(out, false);
        out += part.content;
        header(directory, true);
    }
    const quint32 start = quint32(out.size());
    out += directory;
    appendLe(out, 0x06054b50, 4);
    appendLe(out, 0, 4);
    appendLe(out, quint32(parts.size()), 2);
    appendLe(out, quint32(parts.size()), 2);
    appendLe(out, quint32(directory.size()), 4);
    appendLe(out, start, 4);
    appendLe(out, 0, 2);
    return out;
}

// A book of one sheet, "Лист1", with the sheet's <sheetData> content, shared strings and styles as given.
inline QByteArray xlsxOf(const QByteArray &sheetData, const QByteArray &sharedStrings = {},
                         const QByteArray &styles = {}) {
    const QByteArray main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::vector<ZipPart> parts = {
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" +
                            relationships + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook " + main + " xmlns:r=\"" + relationships +
                                "\"><sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relationships + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
             relationships + "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" +
             relationships + "/styles\" Target=\"/xl/styles.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet " + main + "><sheetData>" + sheetData + "</sheetData></worksheet>"},
    };
    if (!sharedStrings.isEmpty()) {
        parts.push_back({"xl/sharedStrings.xml", "<sst " + main + ">" + sharedStrings + "</sst>"});
    }
    if (!styles.isEmpty()) {
        parts.push_back({"xl/styles.xml", "<styleSheet " + main + ">" + styles + "</styleSheet>"});
    }
    return zipOf(parts);
}
