// The path-argument rules live in core/path_args.h; this name stays for the command layer's
// path gate, which includes it.
#pragma once

#include "core/path_args.h"
