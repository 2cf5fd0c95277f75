// The end of pass 1: names resolved, page chains fixed, index entries folded and numbered.
#pragma once

#include "compiler/compile_vars.h"

int resolve_pass1(CompileVars *ctx);
// (Re)builds the automatic-reference matcher from the candidates; out of memory aborts.
void comp_build_keywords(CompileVars *ctx);
