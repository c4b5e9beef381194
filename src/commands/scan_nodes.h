// Writing ScanNode objects (the node record of a materialised tree, of child pages and of
// other item lists) straight into a JsonWriter. Full paths are passed in by the caller,
// which usually builds them incrementally while walking. Categories come from the classifier.
#pragma once

#include <string_view>

#include "bridge/json_writer.h"
#include "scanner/scan_index.h"

namespace varnolt::commands {

// A file node (children empty).
void write_file_node(bridge::JsonWriter& w, const scanner::ScanIndex& ix, uint32_t file, std::string_view path);
// A folder node with an empty children array (child pages, cut trees).
void write_folder_node(bridge::JsonWriter& w, const scanner::ScanIndex& ix, uint32_t folder, std::string_view path);
// A whole materialised tree, children nested.
void write_tree(bridge::JsonWriter& w, const scanner::ScanIndex& ix, const scanner::MaterializedTree& tree);
// The node a scan without a usable index answers: one folder named `name` at `path`,
// accessDenied true, every count 0 (`placeholder` false), or the "Unavailable" node with
// id "empty" for an index without folders (`placeholder` true).
void write_placeholder_node(bridge::JsonWriter& w, std::string_view path, std::string_view name, bool placeholder);

}  // namespace varnolt::commands
