#pragma once
// Checks the arguments of OpenText and SaveAs against what the layer supports.

#include "automation/Arguments.h"
#include "automation/TextImport.h"

namespace sdx::automation {

// The import that OpenText describes. Throws AutomationError naming the first unsupported or
// invalid argument. Does not touch the file.
TextImport checkOpenText(const OpenTextArgs& args);

// The file name SaveAs writes to. Throws AutomationError naming the first unsupported or
// invalid argument.
QString checkSaveAs(const SaveAsArgs& args);

} // namespace sdx::automation
