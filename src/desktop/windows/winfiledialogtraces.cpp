// The registry place Qt's file dialog writes to, put back as it was found: the keys Qt made go again, the
// values another Qt program had kept are written back, byte for byte.

#include "desktop/filedialogtraces.h"

#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// From the outermost key Qt makes to the one the dialog writes its values to.
const wchar_t *const Keys[] = {L"Software\\QtProject", L"Software\\QtProject\\OrganizationDefaults",
                               L"Software\\QtProject\\OrganizationDefaults\\FileDialog"};
constexpr int KeyCount = sizeof(Keys) / sizeof(Keys[0]);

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
    int existing = 0; // how many of Keys were there, from the outermost on
    std::vector<Value> values;
};

FileDialogTraces::FileDialogTraces() : kept(std::make_unique<Kept>()) {
    while (kept->existing < KeyCount && exists(Keys[kept->existing])) {
        ++kept->existing;
    }
    if (kept->existing == KeyCount) {
        kept->values = readValues(Keys[KeyCount - 1]);
    }
}

FileDialogTraces::~FileDialogTraces() {
    if (kept->existing < KeyCount) {
        // The first key that was not there goes with all Qt put into it.
        const wchar_t *made = Keys[kept->existing];
        RegDeleteTreeW(HKEY_CURRENT_USER, made);
        RegDeleteKeyW(HKEY_CURRENT_USER, made);
        return;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Keys[KeyCount - 1], 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return;
    }
    RegDeleteTreeW(key, nullptr);
    for (const Value &value : kept->values) {
        RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(),
                       static_cast<DWORD>(value.data.size()));
    }
    RegCloseKey(key);
}
