/*
 * Does nothing around a file dialog; the empty Kept only completes the type that unique_ptr
 * destroys.
 */
#include "desktop/filedialogtraces.h"

struct FileDialogTraces::Kept {};

FileDialogTraces::FileDialogTraces() = default;

FileDialogTraces::~FileDialogTraces() = default;
