// Strict reading of the catalogue's JSON text into Signature records (patterns not yet
// built). Every key is required, unknown and repeated keys are refused, enumerations must
// be one of their values; messages read the way a strict record decoder words them.
#pragma once

#include <string_view>
#include <vector>

#include "core/error.h"
#include "signatures/catalogue.h"

namespace varnolt::signatures {

Result<std::vector<Signature>> parse_catalogue_json(std::string_view json);

}  // namespace varnolt::signatures
