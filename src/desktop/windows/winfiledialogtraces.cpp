// The registry place Qt's file dialog writes to, put back as it was found: the dialog's key goes again, or
// gets back the values another Qt program had kept there, byte for byte; the keys above it go where they
// are left empty.

#include "desktop/filedialogtraces.h"

#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

const wchar_t Project[] = L"Software\\QtProject";
const wchar_t Defaults[] = L"Software\\QtProject\\OrganizationDefaults";
// Where the dialog writes its values.
const wchar_t Group[] = L"Software\\QtProject\\OrganizationDefaults\\FileDialog";

struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

bool exists(const wchar_t *path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Removes the key if it holds neither values nor keys: nothing of anyone's, only what Qt makes by merely
// looking for its settings (and leaves behind when Trellon is ended with a file dialog open).
void removeIfEmpty(const wchar_t *path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    DWORD keys = 0;
    DWORD values = 0;
    const bool empty = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr,
                                        nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                       keys == 0 && values == 0;
    RegCloseKey(key);
    if (empty) {
        RegDeleteKeyW(HKEY_CURRENT_USER, path);
    }
}

std::vector<Value> readValues(const wchar_t *path) {
    std::vector<Value> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return values;
    }
    DWORD count = 0;
    DWORD longestName = 0;
    DWORD largestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, &largestData,
                         nullptr, nullptr) == ERROR_SUCCESS) {
        for (DWORD i = 0; i < count; ++i) {
            Value value;
            std::vector<wchar_t> name(longestName + 1);
            DWORD nameLength = longestName + 1;
            value.data.resize(largestData);
            DWORD size = largestData;
            if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &value.type, value.data.data(), &size) ==
                ERROR_SUCCESS) {
                value.name.assign(name.data(), nameLength);
                value.data.resize(size);
                values.push_back(std::move(value));
            }
        }
    }
    RegCloseKey(key);
    return values;
}

} // namespace

struct FileDialogTraces::Kept {
    bool group = false; // the dialog's key was there, with these values
    std::vector<Value> values;
};

FileDialogTraces::FileDialogTraces() : kept(std::make_unique<Kept>()) {
    kept->group = exists(Group);
    if (kept->group) {
        kept->values = readValues(Group);
    }
}

FileDialogTraces::~FileDialogTraces() {
    HKEY key = nullptr;
    if (!kept->group) {
        RegDeleteTreeW(HKEY_CURRENT_USER, Group);
        RegDeleteKeyW(HKEY_CURRENT_USER, Group);
    } else if (RegOpenKeyExW(HKEY_CURRENT_USER, Group, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteTreeW(key, nullptr);
        for (const Value &value : kept->values) {
            RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
        }
        RegCloseKey(key);
    }
    removeIfEmpty(Defaults);
    removeIfEmpty(Project);
}
