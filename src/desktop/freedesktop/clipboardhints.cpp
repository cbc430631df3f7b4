// The mark that KDE's Klipper and CopyQ honour: a password manager's copy, kept out of the history.

#include "desktop/clipboardhints.h"

#include <QMimeData>

void AddPrivacyHints(QMimeData &data) {
    data.setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
}
