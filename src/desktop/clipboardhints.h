#pragma once

class QMimeData;

// Marks clipboard data as private, so that clipboard history and cloud sync leave it out: data that
// identifies a person should not outlive the paste it was copied for. The marks differ per platform
// (windows/winclipboardhints.cpp, freedesktop/clipboardhints.cpp); a clipboard tool that does not know
// them sees plain text.
void AddPrivacyHints(QMimeData &data);
