// The @uses import: the pages and labels of other hypertexts and reference indexes as names
// that link outside.
#pragma once

#include "compiler/compile_vars.h"

// Reads every file of the uses list at the first node of pass 1, making an imported name with
// its pending external entry for each, and a fresh matcher of automatic references that holds
// them.
void comp_import_uses(CompileVars *ctx);
