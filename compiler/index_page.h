// The automatic index page, written at the end of pass 2.
#pragma once

#include "compiler/compile_vars.h"

// Writes the page "Index" made at the end of pass 1; 1 when it was written.
int comp_write_index_page(CompileVars *ctx);
