// These tests open the editor of Zelvarin instances, as the binaries that have the editor do.

#include "Zelvarin.h"
#include "ZelvarinEditor.h"

namespace {

[[maybe_unused]] const bool gEditorInstalled = (zelvarin::SetEditorInstaller(&zelvarin::InstallEditor), true);

} // namespace
