// Windows' clipboard formats for private data: the clipboard monitor, the history (Win+V) and the cloud
// clipboard skip data that carries them. Qt registers a clipboard format of the name given in the
// "application/x-qt-windows-mime;value=" type and puts the bytes there as they are.

#include "desktop/clipboardhints.h"

#include <QMimeData>

namespace {

QString windowsFormat(const char *name) {
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name));
}

// A DWORD 0, little-endian as Windows stores it.
const QByteArray DwordZero(4, '\0');

} // namespace

void AddPrivacyHints(QMimeData &data) {
    // Its presence alone is the mark; the content does not matter.
    data.setData(windowsFormat("ExcludeClipboardContentFromMonitorProcessing"), DwordZero);
    data.setData(windowsFormat("CanIncludeInClipboardHistory"), DwordZero);
    data.setData(windowsFormat("CanUploadToCloudClipboard"), DwordZero);
}
