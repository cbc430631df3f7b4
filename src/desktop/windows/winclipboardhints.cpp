// Windows' clipboard formats for private data: the clipboard monitor, the history (Win+V) and the cloud
// clipboard skip data that carries them. Windows looks for each by its bare name, as RegisterClipboardFormatW
// registers it. Qt 6.4 registers the format of an "application/x-qt-windows-mime;value=" type under that
// whole type instead, a name Windows does not know; a type it has no converter of its own for, it registers
// by exactly that name (RegisterClipboardFormatW) and puts the bytes there as they are. So the bare names
// are the types.

#include "desktop/clipboardhints.h"

#include <QMimeData>

namespace {

// A DWORD 0, little-endian as Windows stores it: "not in the history", "not to the cloud".
const QByteArray DwordZero(4, '\0');

} // namespace

void AddPrivacyHints(QMimeData &data) {
    // For the monitor's format its presence alone is the mark; the content does not matter.
    for (const char *name : {"ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
                             "CanUploadToCloudClipboard"}) {
        data.setData(QLatin1String(name), DwordZero);
    }
}
