// Explanations from plain item facts: best match, alternates, hints and the failure order.
#include "signatures/explain.h"

#include <gtest/gtest.h>

#include <atomic>

namespace varnolt::signatures {
namespace {

// Tests explain(), which turns a path and optional item facts into a best catalogue match, up to
// two alternates and, for unrecognised folders, hints taken from child names. Most cases share one
// Windows catalogue built from the shipped JSON, with LOCALAPPDATA set so that expanded catalogue
// paths line up with the test paths. Separate CatalogueSlot objects supply a synthetic four-entry
// catalogue and a loader that always fails. That loader counts its calls to show when the
// catalogue is built and how often.
EnvLookup ann() { return environment_from({{"LOCALAPPDATA", R"(C:\Users\Ann\AppData\Local)"}}); }

CatalogueSlot& windows_slot() {
  // Function-local static, so the catalogue loads on first use and every test below shares the
  // same slot.
  static CatalogueSlot slot([] { return Catalogue::load(shipped_catalogue_json(), PathStyle::kWindows, ann()); });
  return slot;
}

// Folders carry their child names, while file() below passes false and no children.
ItemFacts folder(std::vector<std::string> children) { return ItemFacts{true, std::move(children)}; }
ItemFacts file() { return ItemFacts{false, {}}; }

// Hint texts are compared whole, so any change in the wording of the hint table must be copied
// here.
constexpr const char* kGitHint = "Contains Git repository metadata; local history may be important.";
constexpr const char* kVenvHint = "Contains Python environment configuration; dependent tools may rely on it.";
constexpr const char* kNodeHint =
    "Contains installed Node.js dependencies; this is not evidence that the whole folder is disposable.";

TEST(Explain, RecognisedItemsCarryNoHints) {
  // The Temp folder holds a .git child yet gets no hints, because hints are only added when
  // nothing matches.
  auto e = explain(R"(C:\Users\Ann\AppData\Local\Temp)", folder({".git", "x.tmp"}), windows_slot(), ann());
  ASSERT_TRUE(e.ok()) << e.error().message;
  EXPECT_TRUE(e->recognised());
  EXPECT_EQ(e->path, R"(C:\Users\Ann\AppData\Local\Temp)");
  EXPECT_EQ(e->best_match->id, "user-temp");
  EXPECT_TRUE(e->alternates.empty());
  EXPECT_TRUE(e->hints.empty());
}

TEST(Explain, UnrecognisedFoldersGetHintsInTableOrder) {
  struct Case { ItemFacts item; std::vector<std::string> hints; };
  // Hints follow table order, not child order: the first case lists node_modules before .git but
  // expects the Git hint first. .GIT and PyVenv.cfg show that child names are compared
  // case-insensitively, and the repeated node_modules yields a single hint.
  const Case cases[] = {
      {folder({"node_modules", "src", ".git"}), {kGitHint, kNodeHint}},
      {folder({".GIT"}), {kGitHint}},
      {folder({"PyVenv.cfg", "node_modules", "node_modules"}), {kVenvHint, kNodeHint}},
      {folder({"readme.md"}), {}},
      {file(), {}},
  };
  for (const Case& c : cases) {
    auto e = explain(R"(D:\work\project)", c.item, windows_slot(), ann());
    ASSERT_TRUE(e.ok()) << e.error().message;
    EXPECT_FALSE(e->recognised());
    EXPECT_EQ(e->best_match, nullptr);
    EXPECT_TRUE(e->alternates.empty());
    EXPECT_EQ(e->hints, c.hints);
  }
}

TEST(Explain, AlternatesAreRanksTwoAndThree) {
  // One matching entry gives a best match with no alternates.
  auto disk = explain(R"(C:\Data\disk.vhdx)", file(), windows_slot(), ann());
  ASSERT_TRUE(disk.ok());
  EXPECT_EQ(disk->best_match->id, "virtual-disk");
  EXPECT_TRUE(disk->alternates.empty());

  // This path matches both the ComfyUI custom_nodes entry and the generic node_modules entry;
  // custom_nodes ranks first and node_modules is the only alternate.
  auto nodes = explain(R"(D:\AI\ComfyUI\custom_nodes\pack\node_modules)", folder({}), windows_slot(), ann());
  ASSERT_TRUE(nodes.ok());
  EXPECT_EQ(nodes->best_match->id, "comfyui-custom_nodes");
  ASSERT_EQ(nodes->alternates.size(), 1u);
  EXPECT_EQ(nodes->alternates[0]->id, "node-modules");

  // Four candidates: only the second and third become alternates.
  std::string json = "[";
  // All entries share the same match rule and are written in reverse id order, so the expected a,
  // b, c ranking shows that ties are not settled by catalogue order; d ranks fourth and is
  // dropped.
  for (std::string id : {"d", "c", "b", "a"}) {
    // The opening bracket gives size 1, so a comma goes before every entry but the first.
    if (json.size() > 1) json += ",";
    json += R"({"id": ")" + id + R"(", "name": "N", "vendor_or_app": "V", "description": "D", "kind": "k",
      "match": {"path_suffix_globs": [], "folder_names": ["x"], "file_extensions": [], "marker_files": []},
      "regenerable": "no", "risk": "keep", "breaks_if_deleted": "B", "notes": "n"})";
  }
  json += "]";
  // The slot captures json by reference, so json must outlive the slot's first load.
  CatalogueSlot four([&] { return Catalogue::load(json, PathStyle::kPosix, environment_from({})); });
  auto e = explain("/p/x", folder({".git"}), four, environment_from({}));
  ASSERT_TRUE(e.ok()) << e.error().message;
  EXPECT_EQ(e->best_match->id, "a");
  ASSERT_EQ(e->alternates.size(), 2u);
  EXPECT_EQ(e->alternates[0]->id, "b");
  EXPECT_EQ(e->alternates[1]->id, "c");
  EXPECT_TRUE(e->hints.empty());
}

TEST(Explain, AMissingItemFailsBeforeTheCatalogueIsAskedFor) {
  std::atomic<int> loads{0};
  // Invalid JSON makes every load fail, and each call to the loader bumps the counter.
  CatalogueSlot broken([&]() -> Result<Catalogue> {
    loads.fetch_add(1);
    return Catalogue::load("not json", PathStyle::kPosix, environment_from({}));
  });
  // A nullopt item reports not_found without touching the slot, so loads stays at zero.
  auto missing = explain("/gone", std::nullopt, broken, environment_from({}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), Error::not_found("Item not found in this scan; rescan to refresh it."));
  EXPECT_EQ(loads.load(), 0);

  // Two calls but one load: the slot keeps the failed result, and each later call gets the same
  // internal error without loading again.
  for (int i = 0; i < 2; ++i) {
    auto unavailable = explain("/here", folder({}), broken, environment_from({}));
    ASSERT_FALSE(unavailable.ok());
    EXPECT_EQ(unavailable.error(), Error::internal("The local explanation database is unavailable."));
  }
  EXPECT_EQ(loads.load(), 1);
}

}  // namespace
}  // namespace varnolt::signatures
