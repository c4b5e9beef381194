// The shipped known-location catalogue: one JSON document compiled into the program.
// This text is data, not code: the loader in catalogue.cpp checks it strictly at first use.
// It is split into adjacent raw literals (each well under compiler limits for one literal);
// the pieces concatenate into one array.
#include "signatures/catalogue.h"

namespace varnolt::signatures {

namespace {

// Holds the whole catalogue text as a single char array with static storage and internal linkage.
// Each piece is a raw literal with the delimiter json, so quotes and backslashes in the JSON need
// no C++ escaping. The doubled backslashes are JSON escapes: the text "%LOCALAPPDATA%\\Temp"
// decodes to %LOCALAPPDATA%\Temp once the JSON is parsed. Adjacent literals are joined into one
// array with a single terminating NUL. Each piece ends right after an entry's closing brace and
// comma, and the next begins with that entry's successor. Any new split point must keep that so
// the joined text stays one valid JSON array.
constexpr char kShippedCatalogue[] =
    R"json([
  {
    "id": "chrome-cache",
    "name": "Google Chrome Browser Cache",
    "vendor_or_app": "Google Chrome",
    "description": "Cached browser resources; not bookmarks, passwords or browser history.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Google\\Chrome\\User Data\\*\\Cache",
        "%LOCALAPPDATA%\\Google\\Chrome\\User Data\\*\\Cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Cached resources are rebuilt. Initial browsing may be slower; offline cached resources may be unavailable.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "chrome-code-cache",
    "name": "Google Chrome Code Cache",
    "vendor_or_app": "Google Chrome",
    "description": "Cached browser resources; not bookmarks, passwords or browser history.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Google\\Chrome\\User Data\\*\\Code Cache",
        "%LOCALAPPDATA%\\Google\\Chrome\\User Data\\*\\Code Cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Cached resources are rebuilt. Initial browsing may be slower; offline cached resources may be unavailable.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "chrome-gpucache",
    "name": "Google Chrome GPU Cache",
    "vendor_or_app": "Google Chrome",
    "description": "Cached browser resources; not bookmarks, passwords or browser history.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Google\\Chrome\\User Data\\*\\GPUCache",
        "%LOCALAPPDATA%\\Google\\Chrome\\User Data\\*\\GPUCache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Cached resources are rebuilt. Initial browsing may be slower; offline cached resources may be unavailable.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "edge-cache",
    "name": "Microsoft Edge Browser Cache",
    "vendor_or_app": "Microsoft Edge",
    "description": "Cached browser resources; not bookmarks, passwords or browser history.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Microsoft\\Edge\\User Data\\*\\Cache",
        "%LOCALAPPDATA%\\Microsoft\\Edge\\User Data\\*\\Cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Cached resources are rebuilt. Initial browsing may be slower; offline cached resources may be unavailable.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "edge-code-cache",
    "name": "Microsoft Edge Code Cache",
    "vendor_or_app": "Microsoft Edge",
    "description": "Cached browser resources; not bookmarks, passwords or browser history.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Microsoft\\Edge\\User Data\\*\\Code Cache",
        "%LOCALAPPDATA%\\Microsoft\\Edge\\User Data\\*\\Code Cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Cached resources are rebuilt. Initial browsing may be slower; offline cached resources may be unavailable.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "edge-gpucache",
    "name": "Microsoft Edge GPU Cache",
    "vendor_or_app": "Microsoft Edge",
    "description": "Cached browser resources; not bookmarks, passwords or browser history.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Microsoft\\Edge\\User Data\\*\\GPUCache",
        "%LOCALAPPDATA%\\Microsoft\\Edge\\User Data\\*\\GPUCache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Cached resources are rebuilt. Initial browsing may be slower; offline cached resources may be unavailable.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "firefox-cache",
    "name": "Firefox Browser Cache",
    "vendor_or_app": "Mozilla Firefox",
    "description": "Cached browser resources for a Firefox profile.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Mozilla\\Firefox\\Profiles\\*\\cache2",
        "%LOCALAPPDATA%\\Mozilla\\Firefox\\Profiles\\*\\cache2\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Firefox rebuilds the cache; initial browsing may be slower and offline cached resources may be unavailable.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "user-temp",
    "name": "User Temporary Files",
    "vendor_or_app": "Windows and applications",
    "description": "Scratch files used by applications, installers and active sessions.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Temp",
        "%LOCALAPPDATA%\\Temp\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Active programs or installers may fail or lose unsaved scratch data. Use Windows Storage Sense and skip files in use.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "On Windows, Storage Sense (Settings > System > Storage > Temporary files) removes what is not in use. On Linux, \"systemd-tmpfiles --clean\" applies the age limits of tmpfiles.d."
  },
  {
    "id": "windows-temp",
    "name": "Windows Temporary Files",
    "vendor_or_app": "Microsoft Windows",
    "description": "Temporary service and installer data, some of which may still be in use.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%SYSTEMROOT%\\Temp",
        "%SYSTEMROOT%\\Temp\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Active installs and services may rely on these files. Use Windows Storage Settings; Varnolt does not bypass system-folder protections.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "On Windows, Storage Sense (Settings > System > Storage > Temporary files) removes what is not in use."
  },
  {
    "id": "inetcache",
    "name": "Windows Internet Cache",
    "vendor_or_app": "Microsoft Windows",
    "description": "Legacy web-content cache shared by Windows components.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Microsoft\\Windows\\INetCache",
        "%LOCALAPPDATA%\\Microsoft\\Windows\\INetCache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Cached content is lost; active Windows components may depend on it. Prefer Windows Internet Options cleanup.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
)json"
    R"json(  {
    "id": "wer-reportarchive",
    "name": "Windows Error Reporting ReportArchive",
    "vendor_or_app": "Microsoft Windows",
    "description": "Crash reports and diagnostics retained for troubleshooting.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%PROGRAMDATA%\\Microsoft\\Windows\\WER\\ReportArchive",
        "%PROGRAMDATA%\\Microsoft\\Windows\\WER\\ReportArchive\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Diagnostic evidence is lost and pending reports may not be submitted. Prefer Windows Storage Settings.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "wer-reportqueue",
    "name": "Windows Error Reporting ReportQueue",
    "vendor_or_app": "Microsoft Windows",
    "description": "Crash reports and diagnostics retained for troubleshooting.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%PROGRAMDATA%\\Microsoft\\Windows\\WER\\ReportQueue",
        "%PROGRAMDATA%\\Microsoft\\Windows\\WER\\ReportQueue\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Diagnostic evidence is lost and pending reports may not be submitted. Prefer Windows Storage Settings.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "wer-temp",
    "name": "Windows Error Reporting Temp",
    "vendor_or_app": "Microsoft Windows",
    "description": "Crash reports and diagnostics retained for troubleshooting.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%PROGRAMDATA%\\Microsoft\\Windows\\WER\\Temp",
        "%PROGRAMDATA%\\Microsoft\\Windows\\WER\\Temp\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Diagnostic evidence is lost and pending reports may not be submitted. Prefer Windows Storage Settings.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "crash-dumps",
    "name": "Application Crash Dumps",
    "vendor_or_app": "Windows Error Reporting",
    "description": "Process memory dumps used to diagnose crashes.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\CrashDumps",
        "%LOCALAPPDATA%\\CrashDumps\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Existing crash diagnostics cannot be recreated. Keep dumps needed for support investigations.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "steam-shadercache",
    "name": "Steam shadercache",
    "vendor_or_app": "Valve Steam",
    "description": "Downloaded or compiled GPU shader caches for Steam games.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "**\\steamapps\\shadercache",
        "**\\steamapps\\shadercache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Shaders may recompile and stutter, or active downloads and updates may need to restart. Manage this through Steam.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "steam-downloading",
    "name": "Steam downloading",
    "vendor_or_app": "Valve Steam",
    "description": "In-progress Steam game downloads and updates.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "**\\steamapps\\downloading",
        "**\\steamapps\\downloading\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Shaders may recompile and stutter, or active downloads and updates may need to restart. Manage this through Steam.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "pip-cache",
    "name": "pip Cache",
    "vendor_or_app": "Python pip",
    "description": "Downloaded Python wheels and HTTP responses.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\pip\\Cache",
        "%LOCALAPPDATA%\\pip\\Cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "pip cache purge",
    "cleanup_note": "Removes every cached wheel and HTTP response; installed packages stay."
  },
  {
    "id": "npm-cache",
    "name": "npm Cache",
    "vendor_or_app": "npm",
    "description": "Content-addressed npm package downloads and logs.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\npm-cache",
        "%LOCALAPPDATA%\\npm-cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "npm cache clean --force",
    "cleanup_note": "Empties npm's download cache; installed node_modules folders stay."
  },
  {
    "id": "npm-legacy-cache",
    "name": "Legacy npm Cache",
    "vendor_or_app": "npm",
    "description": "Legacy location of npm package downloads.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%APPDATA%\\npm-cache",
        "%APPDATA%\\npm-cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "npm cache clean --force",
    "cleanup_note": "Empties npm's download cache; installed node_modules folders stay."
  },
  {
    "id": "yarn-cache",
    "name": "Yarn Cache",
    "vendor_or_app": "Yarn",
    "description": "Downloaded Yarn package archives.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Yarn\\Cache",
        "%LOCALAPPDATA%\\Yarn\\Cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "yarn cache clean",
    "cleanup_note": "Empties Yarn's global cache; installed dependencies stay."
  },
)json"
    R"json(  {
    "id": "yarn-project-cache",
    "name": "Yarn Project Cache",
    "vendor_or_app": "Yarn",
    "description": "Project package archives that may be committed for zero-install workflows.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "**\\.yarn\\cache",
        "**\\.yarn\\cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "pnpm-store",
    "name": "pnpm Store",
    "vendor_or_app": "pnpm",
    "description": "Shared content-addressed package store; hard links may share disk allocation.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\pnpm\\store",
        "%LOCALAPPDATA%\\pnpm\\store\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "pnpm store prune",
    "cleanup_note": "Removes packages that no project references any more."
  },
  {
    "id": "cargo-registry",
    "name": "Cargo Registry Cache",
    "vendor_or_app": "Rust Cargo",
    "description": "Registry index, crate archives and extracted sources.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%USERPROFILE%\\.cargo\\registry",
        "%USERPROFILE%\\.cargo\\registry\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "cargo-git",
    "name": "Cargo Git Cache",
    "vendor_or_app": "Rust Cargo",
    "description": "Git checkouts used as Cargo dependencies.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%USERPROFILE%\\.cargo\\git",
        "%USERPROFILE%\\.cargo\\git\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "gradle-cache",
    "name": "Gradle Caches",
    "vendor_or_app": "Gradle",
    "description": "Downloaded dependencies and cached build outputs.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%USERPROFILE%\\.gradle\\caches",
        "%USERPROFILE%\\.gradle\\caches\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Gradle removes cache entries it has not used for a while by itself; run \"gradle --stop\" before deleting anything here."
  },
  {
    "id": "nuget-packages",
    "name": "NuGet Global Packages",
    "vendor_or_app": "NuGet",
    "description": "Extracted NuGet packages shared by projects.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%USERPROFILE%\\.nuget\\packages",
        "%USERPROFILE%\\.nuget\\packages\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "dotnet nuget locals all --clear",
    "cleanup_note": "Clears every NuGet cache; projects restore what they need at their next build."
  },
  {
    "id": "nuget-http",
    "name": "NuGet HTTP Cache",
    "vendor_or_app": "NuGet",
    "description": "Cached NuGet HTTP responses.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\NuGet\\v3-cache",
        "%LOCALAPPDATA%\\NuGet\\v3-cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "dotnet nuget locals all --clear",
    "cleanup_note": "Clears every NuGet cache; projects restore what they need at their next build."
  },
  {
    "id": "conda-pkgs",
    "name": "Conda Package Cache",
    "vendor_or_app": "Conda",
    "description": "Downloaded and extracted Conda packages; environments may share hard-linked files.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "**\\anaconda3\\pkgs",
        "**\\anaconda3\\pkgs\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "conda clean --all",
    "cleanup_note": "Removes unused packages, archives and caches; environments stay."
  },
  {
    "id": "miniconda-pkgs",
    "name": "Miniconda Package Cache",
    "vendor_or_app": "Conda",
    "description": "Downloaded and extracted Conda packages.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "**\\miniconda3\\pkgs",
        "**\\miniconda3\\pkgs\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "conda clean --all",
    "cleanup_note": "Removes unused packages, archives and caches; environments stay."
  },
  {
    "id": "conda-user-pkgs",
    "name": "User Conda Package Cache",
    "vendor_or_app": "Conda",
    "description": "User-scoped Conda package downloads.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%USERPROFILE%\\.conda\\pkgs",
        "%USERPROFILE%\\.conda\\pkgs\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "conda clean --all",
    "cleanup_note": "Removes unused packages, archives and caches; environments stay."
  },
)json"
    R"json(  {
    "id": "huggingface-hub",
    "name": "Hugging Face Hub Cache",
    "vendor_or_app": "Hugging Face",
    "description": "Model, dataset and repository snapshots, blobs and references.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%USERPROFILE%\\.cache\\huggingface\\hub",
        "%USERPROFILE%\\.cache\\huggingface\\hub\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "huggingface-cli delete-cache",
    "cleanup_note": "Lets you pick the cached models and revisions to delete; the rest stay."
  },
  {
    "id": "ollama-models",
    "name": "Ollama Models",
    "vendor_or_app": "Ollama",
    "description": "Model blobs and manifests used by Ollama.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%USERPROFILE%\\.ollama\\models",
        "%USERPROFILE%\\.ollama\\models\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"ollama list\" shows the models; \"ollama rm NAME\" removes one."
  },
  {
    "id": "lmstudio-models",
    "name": "LM Studio Models",
    "vendor_or_app": "LM Studio",
    "description": "Downloaded local language models used by LM Studio.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%USERPROFILE%\\.lmstudio\\models",
        "%USERPROFILE%\\.lmstudio\\models\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "lmstudio-legacy-models",
    "name": "Legacy LM Studio Models",
    "vendor_or_app": "LM Studio",
    "description": "Models in an older LM Studio download location.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%USERPROFILE%\\.cache\\lm-studio\\models",
        "%USERPROFILE%\\.cache\\lm-studio\\models\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "adobe-media-cache",
    "name": "Adobe Media Cache",
    "vendor_or_app": "Adobe",
    "description": "Media indexes and cache metadata used by Adobe video applications.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%APPDATA%\\Adobe\\Common\\Media Cache",
        "%APPDATA%\\Adobe\\Common\\Media Cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "adobe-media-cache-files",
    "name": "Adobe Media Cache Files",
    "vendor_or_app": "Adobe",
    "description": "Conformed audio and media cache files used by Adobe video applications.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%APPDATA%\\Adobe\\Common\\Media Cache Files",
        "%APPDATA%\\Adobe\\Common\\Media Cache Files\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "unity-cache",
    "name": "Unity Package Cache",
    "vendor_or_app": "Unity",
    "description": "Downloaded Unity package and asset cache data.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Unity\\cache",
        "%LOCALAPPDATA%\\Unity\\cache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "unreal-ddc",
    "name": "Unreal Derived Data Cache",
    "vendor_or_app": "Epic Games Unreal Engine",
    "description": "Derived assets and shaders used by Unreal Engine.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\UnrealEngine\\Common\\DerivedDataCache",
        "%LOCALAPPDATA%\\UnrealEngine\\Common\\DerivedDataCache\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may stop working offline or need downloads and lengthy rebuilds. Project-local caches can be part of a reproducible workflow. Prefer the owning tool’s cleanup command.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "node-modules",
    "name": "Node.js Dependencies",
    "vendor_or_app": "Node.js package managers",
    "description": "Installed project dependencies; may include locally edited or linked packages.",
    "kind": "dependencies",
    "match": {
      "path_suffix_globs": [],
      "folder_names": [
        "node_modules"
      ],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Applications, builds and development tools using these packages stop working until dependencies are restored. Local edits may be lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Your package manager's install (\"npm ci\", \"pnpm install\") brings them back from the lockfile."
  },
  {
    "id": "python-venv",
    "name": "Python Virtual Environment",
    "vendor_or_app": "Python",
    "description": "An isolated Python interpreter and installed packages identified by pyvenv.cfg.",
    "kind": "environment",
    "match": {
      "path_suffix_globs": [],
      "folder_names": [
        "venv",
        ".venv"
      ],
      "file_extensions": [],
      "marker_files": [
        "pyvenv.cfg"
      ]
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Tools and applications using this environment stop working. Recreate it and reinstall dependencies; locally edited packages and unrecorded dependencies may be lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Recreate it with \"python -m venv\" and reinstall from the project's requirements."
  },
)json"
    R"json(  {
    "id": "comfyui-models",
    "name": "ComfyUI models",
    "vendor_or_app": "ComfyUI",
    "description": "ComfyUI models storage.",
    "kind": "models",
    "match": {
      "path_suffix_globs": [
        "**\\ComfyUI\\models",
        "**\\ComfyUI\\models\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Workflows using these models stop working until compatible models are restored. Custom trained weights may be irreplaceable.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "comfyui-custom_nodes",
    "name": "ComfyUI custom_nodes",
    "vendor_or_app": "ComfyUI",
    "description": "ComfyUI custom nodes storage.",
    "kind": "extensions",
    "match": {
      "path_suffix_globs": [
        "**\\ComfyUI\\custom_nodes",
        "**\\ComfyUI\\custom_nodes\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Workflows using these extensions stop working; local code, configuration and uncommitted edits may be lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "comfyui-output",
    "name": "ComfyUI output",
    "vendor_or_app": "ComfyUI",
    "description": "ComfyUI output storage.",
    "kind": "personal-data",
    "match": {
      "path_suffix_globs": [
        "**\\ComfyUI\\output",
        "**\\ComfyUI\\output\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Generated images and other outputs are lost. They are user data, not cache, and may not be reproducible.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "docker-vhdx",
    "name": "Docker Desktop Virtual Disk",
    "vendor_or_app": "Docker Desktop",
    "description": "Virtual disk containing Linux containers, images and potentially persistent volumes.",
    "kind": "virtual-disk",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Docker\\wsl\\**\\*.vhdx"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "Containers, images and persistent volumes may be lost. Use Docker Desktop management and back up volumes; never remove the virtual disk manually.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "wsl-vhdx",
    "name": "WSL Distribution Virtual Disk",
    "vendor_or_app": "Microsoft WSL",
    "description": "Linux distribution filesystem stored in an ext4 virtual disk.",
    "kind": "virtual-disk",
    "match": {
      "path_suffix_globs": [
        "%LOCALAPPDATA%\\Packages\\*\\LocalState\\ext4.vhdx",
        "%LOCALAPPDATA%\\wsl\\*\\ext4.vhdx"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "The Linux distribution and all files inside it may be lost. Export a backup and manage the distribution through WSL.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "virtual-disk",
    "name": "Virtual Hard Disk",
    "vendor_or_app": "Virtualisation software",
    "description": "A virtual disk may contain an entire operating system and personal data.",
    "kind": "virtual-disk",
    "match": {
      "path_suffix_globs": [],
      "folder_names": [],
      "file_extensions": [
        "vhdx",
        "vhd"
      ],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "Filesystems and all data inside the virtual disk may be lost. Identify the owning virtual machine and back up first.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "windows-old",
    "name": "Previous Windows Installation",
    "vendor_or_app": "Microsoft Windows",
    "description": "Previous Windows files retained after an upgrade, potentially including user files.",
    "kind": "system",
    "match": {
      "path_suffix_globs": [
        "*:\\Windows.old",
        "*:\\Windows.old\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "Rollback and recovery data may be lost, along with files not migrated from the previous installation. Use Windows Storage Settings.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "recycle-bin",
    "name": "Windows Recycle Bin",
    "vendor_or_app": "Microsoft Windows",
    "description": "Deleted items retained for recovery by Windows.",
    "kind": "system",
    "match": {
      "path_suffix_globs": [
        "*:\\$Recycle.Bin",
        "*:\\$Recycle.Bin\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "Emptying the bin permanently removes recoverable files. Review it using the Windows Recycle Bin, not by deleting its system directory.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "windows-system",
    "name": "Windows System Files",
    "vendor_or_app": "Microsoft Windows",
    "description": "Operating-system components, not disposable application cache.",
    "kind": "system",
    "match": {
      "path_suffix_globs": [
        "*:\\Windows\\System32",
        "*:\\Windows\\System32\\**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "Removing system components can prevent Windows from starting or functioning. Do not delete these files.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  }
]
)json";

}  // namespace

// Returns a view of the embedded text without copying it. The array lives for the whole program,
// so callers can keep the view for as long as they like and call this function any number of
// times. Each call yields the same pointer and length.
std::string_view shipped_catalogue_json() {
  // The length is given explicitly and excludes the terminating NUL that the joined literal
  // carries. For a literal holding just "[]", sizeof would be 3 and the view length 2, so the
  // parser never sees a trailing zero byte. This also avoids a strlen scan over the large array.
  return {kShippedCatalogue, sizeof(kShippedCatalogue) - 1};
}

}  // namespace varnolt::signatures
