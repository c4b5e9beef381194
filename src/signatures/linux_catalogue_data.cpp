// The Linux catalogue: where a Linux machine's space goes (package caches, the journal,
// containers, Flatpak and Snap, toolchains, IDEs, build output), in the shipped catalogue's
// entry format with Linux globs and the owner's cleanup command. Data, not code: the loader
// in catalogue.cpp checks it strictly at first use. Adjacent raw literals form one array.
#include "signatures/catalogue.h"

namespace varnolt::signatures {

namespace {

// Each entry uses exactly the twelve field names read_signature knows, and the first ten are
// required. Entries such as dpkg-database or thumbnails omit cleanup_command and cleanup_note,
// which the reader allows, and "cleanup_command": null is also accepted. "regenerable" must be
// yes, partly or no, and "risk" must be safe, review or keep. An unknown, repeated or misspelt key
// in any one entry makes the whole catalogue fail to load. Because each later raw literal begins
// with ",", a break between literals must fall between two entries. Tokens such as %XDG_DATA_HOME%
// and %HOME% stay in the globs as written here; expand_environment replaces them with the
// variable's value, and a token whose variable is not set stays unchanged.
constexpr char kLinuxCatalogue[] =
    R"json([
  {
    "id": "apt-archives",
    "name": "APT Downloaded Packages",
    "vendor_or_app": "APT (Debian, Ubuntu)",
    "description": "Package files (.deb) downloaded for installs and upgrades; installed software does not need them.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/cache/apt/archives",
        "/var/cache/apt/archives/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Packages are downloaded again when they are next installed or upgraded. Offline reinstalls of the same versions are no longer possible.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo apt-get clean",
    "cleanup_note": "Deletes every downloaded package file; installed packages and settings stay. Needs root. \"sudo apt-get autoclean\" keeps the files of versions still available."
  },
  {
    "id": "apt-cache",
    "name": "APT Package Cache",
    "vendor_or_app": "APT (Debian, Ubuntu)",
    "description": "APT's package index caches and downloaded packages.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/cache/apt",
        "/var/cache/apt/*.bin"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "APT rebuilds its index caches at the next update; downloaded packages are fetched again when needed.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo apt-get clean",
    "cleanup_note": "Deletes downloaded packages and the index caches, which APT rebuilds. Needs root."
  },
  {
    "id": "apt-lists",
    "name": "APT Package Lists",
    "vendor_or_app": "APT (Debian, Ubuntu)",
    "description": "Lists of available packages fetched from the configured repositories.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/lib/apt/lists",
        "/var/lib/apt/lists/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "APT cannot install or upgrade anything until the lists are fetched again.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Refreshed by \"sudo apt-get update\"; removing them saves space only until the next update."
  },
  {
    "id": "dpkg-database",
    "name": "Installed Package Database",
    "vendor_or_app": "dpkg (Debian, Ubuntu)",
    "description": "The record of every installed package and its files.",
    "kind": "system",
    "match": {
      "path_suffix_globs": [
        "/var/lib/dpkg",
        "/var/lib/dpkg/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "The system no longer knows what is installed; packages cannot be upgraded or removed. Do not delete these files.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "dnf-cache",
    "name": "DNF Package Cache",
    "vendor_or_app": "DNF (Fedora, RHEL)",
    "description": "Repository metadata and downloaded packages kept by DNF.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/cache/dnf",
        "/var/cache/dnf/**",
        "/var/cache/libdnf5",
        "/var/cache/libdnf5/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Packages are downloaded again when they are next installed or upgraded. Metadata is fetched again at the next DNF run.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo dnf clean all",
    "cleanup_note": "Deletes cached metadata and packages; installed software stays. Needs root."
  },
  {
    "id": "yum-cache",
    "name": "YUM Package Cache",
    "vendor_or_app": "YUM (RHEL, CentOS)",
    "description": "Repository metadata and downloaded packages kept by YUM.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/cache/yum",
        "/var/cache/yum/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Packages are downloaded again when they are next installed or upgraded.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo yum clean all",
    "cleanup_note": "Deletes cached metadata and packages; installed software stays. Needs root."
  },
  {
    "id": "pacman-cache",
    "name": "pacman Package Cache",
    "vendor_or_app": "pacman (Arch Linux)",
    "description": "Every package version pacman has downloaded, kept for downgrades.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/cache/pacman/pkg",
        "/var/cache/pacman/pkg/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Downgrading to a cached version needs a fresh download or is no longer possible.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo paccache -rk2",
    "cleanup_note": "Keeps the two newest versions of each package and deletes older ones (paccache is in pacman-contrib). \"sudo pacman -Sc\" removes the packages no longer installed instead. Needs root."
  },
  {
    "id": "zypper-cache",
    "name": "Zypper Package Cache",
    "vendor_or_app": "Zypper (openSUSE, SLES)",
    "description": "Repository metadata and downloaded packages kept by Zypper.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/cache/zypp",
        "/var/cache/zypp/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Packages are downloaded again when they are next installed or upgraded.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo zypper clean --all",
    "cleanup_note": "Deletes cached metadata and packages; installed software stays. Needs root."
  },
  {
    "id": "packagekit-cache",
    "name": "PackageKit Downloads",
    "vendor_or_app": "PackageKit",
    "description": "Updates downloaded by the desktop software centre, waiting to be applied.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/cache/PackageKit",
        "/var/cache/PackageKit/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Pending updates are downloaded again before they can be applied.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Let the software centre apply or cancel pending updates; PackageKit removes what it no longer needs."
  },
  {
    "id": "kernel-modules",
    "name": "Kernel Modules",
    "vendor_or_app": "Linux kernel packages",
    "description": "Drivers of the installed kernels, one folder per kernel version.",
    "kind": "system",
    "match": {
      "path_suffix_globs": [
        "/usr/lib/modules",
        "/usr/lib/modules/**",
        "/lib/modules",
        "/lib/modules/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "A kernel whose modules are gone cannot boot its hardware. Remove old kernels through the package manager, never by hand.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo apt-get autoremove --purge",
    "cleanup_note": "On Debian and Ubuntu, removes kernels and packages nothing needs any more, keeping the running and newest kernel. DNF keeps a fixed number of kernels by itself. Needs root."
  },
  {
    "id": "systemd-journal",
    "name": "systemd Journal",
    "vendor_or_app": "systemd-journald",
    "description": "The system log: every service's messages, archived in journal files.",
    "kind": "logs",
    "match": {
      "path_suffix_globs": [
        "/var/log/journal",
        "/var/log/journal/**",
        "/run/log/journal",
        "/run/log/journal/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Older log messages are lost, including those needed to diagnose past failures.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo journalctl --vacuum-size=500M",
    "cleanup_note": "Deletes the oldest archived journal files until the journal takes at most 500 MB; the active files stay. SystemMaxUse= in journald.conf keeps it at that size. Needs root."
  },
  {
    "id": "rotated-logs",
    "name": "Rotated Old Logs",
    "vendor_or_app": "logrotate",
    "description": "Older, often compressed, copies of log files set aside by log rotation.",
    "kind": "logs",
    "match": {
      "path_suffix_globs": [
        "/var/log/**/*.gz",
        "/var/log/**/*.xz",
        "/var/log/**/*.1",
        "/var/log/**/*.old"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Older log history is lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "logrotate deletes these on its schedule; lower \"rotate\" in /etc/logrotate.d to keep fewer."
  })json"
    R"json(,
  {
    "id": "system-logs",
    "name": "System Logs",
    "vendor_or_app": "Linux services",
    "description": "Log files written by the system and its services.",
    "kind": "logs",
    "match": {
      "path_suffix_globs": [
        "/var/log"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Services may fail to write their logs, and diagnostic history is lost. Do not delete the folder itself.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Shrink the journal with journalctl and let logrotate age out old files."
  },
  {
    "id": "systemd-coredump",
    "name": "Core Dumps",
    "vendor_or_app": "systemd-coredump",
    "description": "Memory images of crashed programs, kept for debugging.",
    "kind": "crash-dumps",
    "match": {
      "path_suffix_globs": [
        "/var/lib/systemd/coredump",
        "/var/lib/systemd/coredump/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Crashes that happened can no longer be debugged.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo systemd-tmpfiles --clean",
    "cleanup_note": "Applies the age limits of tmpfiles.d, which remove core dumps older than three days by default (and aged files in /tmp and /var/tmp). \"coredumpctl list\" shows what is kept. Needs root."
  },
  {
    "id": "apport-crashes",
    "name": "Crash Reports",
    "vendor_or_app": "Apport (Ubuntu)",
    "description": "Crash reports collected for sending to the distribution.",
    "kind": "crash-dumps",
    "match": {
      "path_suffix_globs": [
        "/var/crash",
        "/var/crash/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Unsent crash reports are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Remove a report once it has been sent or is no longer needed; root owns most of them."
  },
  {
    "id": "docker-data-root",
    "name": "Docker Data",
    "vendor_or_app": "Docker Engine",
    "description": "Docker's storage: images, containers, volumes and build cache.",
    "kind": "containers",
    "match": {
      "path_suffix_globs": [
        "/var/lib/docker"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Images can be pulled again, but containers, their changes and volumes (often databases) are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "docker system prune",
    "cleanup_note": "Removes stopped containers, unused networks, dangling images and unused build cache after asking; volumes stay unless --volumes is added. \"docker system df\" shows where the space goes."
  },
  {
    "id": "docker-image-layers",
    "name": "Docker Image Layers",
    "vendor_or_app": "Docker Engine",
    "description": "Layers of images and the writable layers of containers.",
    "kind": "containers",
    "match": {
      "path_suffix_globs": [
        "/var/lib/docker/overlay2",
        "/var/lib/docker/overlay2/**",
        "/var/lib/docker/image",
        "/var/lib/docker/image/**",
        "/var/lib/docker/vfs",
        "/var/lib/docker/vfs/**",
        "/var/lib/docker/btrfs",
        "/var/lib/docker/btrfs/**",
        "/var/lib/docker/zfs",
        "/var/lib/docker/zfs/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Docker's storage is corrupted: images and containers stop working. Never delete layer folders by hand.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "docker image prune",
    "cleanup_note": "Removes dangling images; \"docker image prune -a\" removes every image no container uses. Images are pulled again when needed."
  },
  {
    "id": "docker-containers",
    "name": "Docker Containers",
    "vendor_or_app": "Docker Engine",
    "description": "Configuration and logs of each container.",
    "kind": "containers",
    "match": {
      "path_suffix_globs": [
        "/var/lib/docker/containers",
        "/var/lib/docker/containers/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Containers and their logs are lost; Docker may fail to start them.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "docker container prune",
    "cleanup_note": "Removes stopped containers only; running ones stay."
  },
  {
    "id": "docker-build-cache",
    "name": "Docker Build Cache",
    "vendor_or_app": "Docker BuildKit",
    "description": "Intermediate layers kept to speed up image builds.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/lib/docker/buildkit",
        "/var/lib/docker/buildkit/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "The next image builds are slower while the cache refills.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "docker builder prune",
    "cleanup_note": "Removes unused build cache after asking; images and containers stay."
  },
  {
    "id": "docker-volumes",
    "name": "Docker Volumes",
    "vendor_or_app": "Docker Engine",
    "description": "Named volumes: data that containers keep, often databases and uploads.",
    "kind": "personal-data",
    "match": {
      "path_suffix_globs": [
        "/var/lib/docker/volumes",
        "/var/lib/docker/volumes/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "Container data is lost for good, including databases. Back up before removing a volume.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"docker volume ls\" lists volumes; remove one you no longer need with \"docker volume rm NAME\". Never prune volumes without a backup."
  },
  {
    "id": "docker-rootless",
    "name": "Rootless Docker Data",
    "vendor_or_app": "Docker Engine (rootless)",
    "description": "A user's own Docker storage: images, containers, volumes and build cache.",
    "kind": "containers",
    "match": {
      "path_suffix_globs": [
        "%XDG_DATA_HOME%/docker",
        "%XDG_DATA_HOME%/docker/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Images can be pulled again, but containers and volumes (often databases) are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "docker system prune",
    "cleanup_note": "Removes stopped containers, unused networks, dangling images and unused build cache after asking; volumes stay unless --volumes is added."
  },
  {
    "id": "docker-desktop-vm",
    "name": "Docker Desktop Virtual Disk",
    "vendor_or_app": "Docker Desktop",
    "description": "The virtual machine disk that holds Docker Desktop's images, containers and volumes.",
    "kind": "virtual-disk",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.docker/desktop/vms",
        "%HOME%/.docker/desktop/vms/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "Containers, images and volumes are lost. Use Docker Desktop's settings to reclaim space.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Docker Desktop's Troubleshoot page can clean or purge data; back up volumes first."
  },
  {
    "id": "containerd-data",
    "name": "containerd Storage",
    "vendor_or_app": "containerd",
    "description": "Image content and snapshots of the containerd runtime (used by Kubernetes and nerdctl).",
    "kind": "containers",
    "match": {
      "path_suffix_globs": [
        "/var/lib/containerd",
        "/var/lib/containerd/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Running containers break and images must be pulled again. Never delete it by hand while containerd runs.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Remove unused images with the tool that drives containerd (\"nerdctl image prune\", \"crictl rmi --prune\")."
  },
  {
    "id": "podman-storage",
    "name": "Podman System Storage",
    "vendor_or_app": "Podman",
    "description": "Images and containers of the root Podman storage.",
    "kind": "containers",
    "match": {
      "path_suffix_globs": [
        "/var/lib/containers/storage",
        "/var/lib/containers/storage/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Images can be pulled again, but containers and their changes are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo podman system prune",
    "cleanup_note": "Removes stopped containers, unused pods, dangling images and build cache after asking; volumes stay unless --volumes is added. Needs root."
  })json"
    R"json(,
  {
    "id": "podman-rootless",
    "name": "Podman User Storage",
    "vendor_or_app": "Podman (rootless)",
    "description": "Images and containers of one user's rootless Podman.",
    "kind": "containers",
    "match": {
      "path_suffix_globs": [
        "%XDG_DATA_HOME%/containers/storage",
        "%XDG_DATA_HOME%/containers/storage/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Images can be pulled again, but containers and their changes are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "podman system prune",
    "cleanup_note": "Removes stopped containers, unused pods, dangling images and build cache after asking; volumes stay unless --volumes is added."
  },
  {
    "id": "podman-volumes",
    "name": "Podman Volumes",
    "vendor_or_app": "Podman",
    "description": "Named volumes: data that containers keep, often databases.",
    "kind": "personal-data",
    "match": {
      "path_suffix_globs": [
        "/var/lib/containers/storage/volumes",
        "/var/lib/containers/storage/volumes/**",
        "%XDG_DATA_HOME%/containers/storage/volumes",
        "%XDG_DATA_HOME%/containers/storage/volumes/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "Container data is lost for good. Back up before removing a volume.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"podman volume ls\" lists volumes; remove one you no longer need with \"podman volume rm NAME\"."
  },
  {
    "id": "flatpak-system",
    "name": "Flatpak System Installation",
    "vendor_or_app": "Flatpak",
    "description": "Applications and runtimes installed for every user.",
    "kind": "applications",
    "match": {
      "path_suffix_globs": [
        "/var/lib/flatpak",
        "/var/lib/flatpak/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Installed Flatpak applications stop working until reinstalled.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "flatpak uninstall --unused",
    "cleanup_note": "Removes runtimes and extensions no installed application needs; applications and their data stay. Asks for an administrator password."
  },
  {
    "id": "flatpak-user",
    "name": "Flatpak User Installation",
    "vendor_or_app": "Flatpak",
    "description": "Applications and runtimes installed for one user.",
    "kind": "applications",
    "match": {
      "path_suffix_globs": [
        "%XDG_DATA_HOME%/flatpak",
        "%XDG_DATA_HOME%/flatpak/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Installed Flatpak applications stop working until reinstalled.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "flatpak uninstall --user --unused",
    "cleanup_note": "Removes this user's runtimes and extensions no installed application needs; applications and their data stay."
  },
  {
    "id": "flatpak-app-cache",
    "name": "Flatpak Application Cache",
    "vendor_or_app": "Flatpak applications",
    "description": "Cache of one sandboxed application.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.var/app/*/cache",
        "%HOME%/.var/app/*/cache/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "The application rebuilds its cache; close it first.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Close the application before clearing its cache."
  },
  {
    "id": "flatpak-app-data",
    "name": "Flatpak Application Data",
    "vendor_or_app": "Flatpak applications",
    "description": "Settings and data of one sandboxed application: documents, profiles, saves.",
    "kind": "personal-data",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.var/app/*"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "The application's settings and saved data are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"flatpak uninstall --delete-data APP\" removes an application together with its data."
  },
  {
    "id": "snap-packages",
    "name": "Snap Packages",
    "vendor_or_app": "snapd",
    "description": "Compressed images of installed snaps, including older revisions kept for rollback.",
    "kind": "applications",
    "match": {
      "path_suffix_globs": [
        "/var/lib/snapd/snaps",
        "/var/lib/snapd/snaps/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Snaps whose image is gone stop working. Never delete these files by hand.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo snap set system refresh.retain=2",
    "cleanup_note": "Keeps two revisions of each snap from the next refresh on. \"snap list --all\" shows disabled revisions; remove one with \"sudo snap remove NAME --revision=REV\"."
  },
  {
    "id": "snap-cache",
    "name": "Snap Download Cache",
    "vendor_or_app": "snapd",
    "description": "Downloaded snap files, mostly hard links to the installed ones.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/lib/snapd/cache",
        "/var/lib/snapd/cache/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Little space comes back: most files share their data with installed snaps.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "snapd prunes this cache by itself."
  },
  {
    "id": "snap-mounts",
    "name": "Mounted Snaps",
    "vendor_or_app": "snapd",
    "description": "Read-only mounts of installed snap revisions.",
    "kind": "applications",
    "match": {
      "path_suffix_globs": [
        "/snap",
        "/snap/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "These are mounted images; their space lies in /var/lib/snapd/snaps.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo snap set system refresh.retain=2",
    "cleanup_note": "Keeps two revisions of each snap from the next refresh on; remove a disabled revision with \"sudo snap remove NAME --revision=REV\"."
  },
  {
    "id": "snap-app-cache",
    "name": "Snap Application Cache",
    "vendor_or_app": "Snap applications",
    "description": "Cache of one snap application.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%HOME%/snap/*/common/.cache",
        "%HOME%/snap/*/common/.cache/**",
        "%HOME%/snap/*/*/.cache",
        "%HOME%/snap/*/*/.cache/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "The application rebuilds its cache; close it first.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Close the application before clearing its cache."
  },
  {
    "id": "snap-user-data",
    "name": "Snap Application Data",
    "vendor_or_app": "Snap applications",
    "description": "Settings and data of snap applications, one folder per revision.",
    "kind": "personal-data",
    "match": {
      "path_suffix_globs": [
        "%HOME%/snap",
        "%HOME%/snap/*",
        "%HOME%/snap/*/*"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "The application's settings and saved data are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"sudo snap remove --purge NAME\" removes a snap together with its data."
  },
  {
    "id": "libvirt-images",
    "name": "libvirt Virtual Machine Disks",
    "vendor_or_app": "libvirt (virt-manager, virsh)",
    "description": "Disk images of system virtual machines.",
    "kind": "virtual-disk",
    "match": {
      "path_suffix_globs": [
        "/var/lib/libvirt/images",
        "/var/lib/libvirt/images/**",
        "%XDG_DATA_HOME%/libvirt/images",
        "%XDG_DATA_HOME%/libvirt/images/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "The virtual machine and every file inside it are lost. Delete it from the application that owns it after a backup.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Delete a machine's storage in virt-manager or with \"virsh vol-delete\" after the machine is gone."
  })json"
    R"json(,
  {
    "id": "gnome-boxes-images",
    "name": "GNOME Boxes Disks",
    "vendor_or_app": "GNOME Boxes",
    "description": "Disk images of GNOME Boxes virtual machines.",
    "kind": "virtual-disk",
    "match": {
      "path_suffix_globs": [
        "%XDG_DATA_HOME%/gnome-boxes/images",
        "%XDG_DATA_HOME%/gnome-boxes/images/**",
        "%HOME%/.var/app/org.gnome.Boxes/data/gnome-boxes/images",
        "%HOME%/.var/app/org.gnome.Boxes/data/gnome-boxes/images/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "The virtual machine and every file inside it are lost. Delete it from the application that owns it after a backup.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Delete a machine in GNOME Boxes to remove its disk."
  },
  {
    "id": "virtualbox-vms",
    "name": "VirtualBox Machines",
    "vendor_or_app": "Oracle VirtualBox",
    "description": "Virtual machines with their disks, snapshots and logs.",
    "kind": "virtual-disk",
    "match": {
      "path_suffix_globs": [
        "%HOME%/VirtualBox VMs",
        "%HOME%/VirtualBox VMs/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "The virtual machine and every file inside it are lost. Delete it from the application that owns it after a backup.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Remove a machine in VirtualBox with \"Delete all files\", or delete old snapshots there."
  },
  {
    "id": "vm-disk-file",
    "name": "Virtual Machine Disk Image",
    "vendor_or_app": "Virtualisation software",
    "description": "A disk image that may hold an entire operating system and personal data.",
    "kind": "virtual-disk",
    "match": {
      "path_suffix_globs": [],
      "folder_names": [],
      "file_extensions": [
        "qcow2",
        "vdi",
        "vmdk"
      ],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "The virtual machine and every file inside it are lost. Delete it from the application that owns it after a backup.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "vagrant-boxes",
    "name": "Vagrant Boxes",
    "vendor_or_app": "HashiCorp Vagrant",
    "description": "Base images that Vagrant machines are created from.",
    "kind": "virtual-disk",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.vagrant.d/boxes",
        "%HOME%/.vagrant.d/boxes/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Boxes are downloaded again the next time a machine needs them.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "vagrant box prune",
    "cleanup_note": "Removes old versions of installed boxes, keeping the newest of each."
  },
  {
    "id": "databases",
    "name": "Database Files",
    "vendor_or_app": "Database servers",
    "description": "The data of a database server (MySQL, MariaDB, PostgreSQL, MongoDB, Redis).",
    "kind": "personal-data",
    "match": {
      "path_suffix_globs": [
        "/var/lib/mysql",
        "/var/lib/mysql/**",
        "/var/lib/postgresql",
        "/var/lib/postgresql/**",
        "/var/lib/pgsql",
        "/var/lib/pgsql/**",
        "/var/lib/mongodb",
        "/var/lib/mongodb/**",
        "/var/lib/redis",
        "/var/lib/redis/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "keep",
    "breaks_if_deleted": "The databases are lost. Back up with the server's own tools and drop what is not needed from inside it.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Free space from inside the database (drop old databases, VACUUM in PostgreSQL), never by deleting files."
  },
  {
    "id": "trash",
    "name": "Trash",
    "vendor_or_app": "Desktop Trash",
    "description": "Deleted items kept for recovery.",
    "kind": "personal-data",
    "match": {
      "path_suffix_globs": [
        "%XDG_DATA_HOME%/Trash",
        "%XDG_DATA_HOME%/Trash/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Emptying the Trash permanently removes recoverable files.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "gio trash --empty",
    "cleanup_note": "Empties this user's Trash for good; check it in the file manager first."
  },
  {
    "id": "thumbnails",
    "name": "Thumbnail Cache",
    "vendor_or_app": "Desktop environment",
    "description": "Small previews of pictures and documents.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/thumbnails",
        "%XDG_CACHE_HOME%/thumbnails/**",
        "%HOME%/.thumbnails",
        "%HOME%/.thumbnails/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Previews are drawn again as folders are opened.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "system-temp",
    "name": "Persistent Temporary Files",
    "vendor_or_app": "Linux and applications",
    "description": "Scratch files that programs keep across restarts.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "/var/tmp"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Running programs lose files they are using; some keep state here on purpose.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "sudo systemd-tmpfiles --clean",
    "cleanup_note": "Removes files older than the age set in tmpfiles.d (30 days by default) and leaves files in use. Needs root."
  },
  {
    "id": "mesa-shader-cache",
    "name": "GPU Shader Cache",
    "vendor_or_app": "Mesa and NVIDIA drivers",
    "description": "Compiled GPU shaders kept by the graphics driver.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/mesa_shader_cache",
        "%XDG_CACHE_HOME%/mesa_shader_cache/**",
        "%XDG_CACHE_HOME%/mesa_shader_cache_db",
        "%XDG_CACHE_HOME%/mesa_shader_cache_db/**",
        "%XDG_CACHE_HOME%/nvidia/GLCache",
        "%XDG_CACHE_HOME%/nvidia/GLCache/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Games and applications compile their shaders again; the first runs may stutter.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "chromium-cache",
    "name": "Chromium Browser Cache",
    "vendor_or_app": "Chromium",
    "description": "Cached browser resources; not bookmarks, passwords or browser history.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/chromium/*/Cache",
        "%XDG_CACHE_HOME%/chromium/*/Cache/**",
        "%XDG_CACHE_HOME%/chromium/*/Code Cache",
        "%XDG_CACHE_HOME%/chromium/*/Code Cache/**",
        "%HOME%/snap/chromium/common/.cache/chromium/*/Cache",
        "%HOME%/snap/chromium/common/.cache/chromium/*/Cache/**"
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
    "id": "brave-cache",
    "name": "Brave Browser Cache",
    "vendor_or_app": "Brave",
    "description": "Cached browser resources; not bookmarks, passwords or browser history.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/BraveSoftware/Brave-Browser/*/Cache",
        "%XDG_CACHE_HOME%/BraveSoftware/Brave-Browser/*/Cache/**",
        "%XDG_CACHE_HOME%/BraveSoftware/Brave-Browser/*/Code Cache",
        "%XDG_CACHE_HOME%/BraveSoftware/Brave-Browser/*/Code Cache/**"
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
    "id": "firefox-sandboxed-cache",
    "name": "Firefox Browser Cache (Snap or Flatpak)",
    "vendor_or_app": "Mozilla Firefox",
    "description": "Cached browser resources for a Firefox profile installed as a Snap or Flatpak.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%HOME%/snap/firefox/common/.cache/mozilla/firefox/*/cache2",
        "%HOME%/snap/firefox/common/.cache/mozilla/firefox/*/cache2/**",
        "%HOME%/.var/app/org.mozilla.firefox/cache/mozilla/firefox/*/cache2",
        "%HOME%/.var/app/org.mozilla.firefox/cache/mozilla/firefox/*/cache2/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Firefox rebuilds the cache; initial browsing may be slower and offline cached resources may be unavailable.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  })json"
    R"json(,
  {
    "id": "steam-compatdata",
    "name": "Proton Prefixes",
    "vendor_or_app": "Valve Steam (Proton)",
    "description": "The Windows environment of each game run through Proton, including saved games and settings.",
    "kind": "personal-data",
    "match": {
      "path_suffix_globs": [
        "**/steamapps/compatdata/*",
        "**/steamapps/compatdata/*/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Saved games not synced to the cloud and game settings are lost. Steam removes a prefix when its game is uninstalled.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Uninstall the game in Steam to remove its prefix; back up saves first."
  },
  {
    "id": "pipx-venvs",
    "name": "pipx Applications",
    "vendor_or_app": "pipx",
    "description": "One Python environment per application installed with pipx.",
    "kind": "environment",
    "match": {
      "path_suffix_globs": [
        "%XDG_DATA_HOME%/pipx/venvs",
        "%XDG_DATA_HOME%/pipx/venvs/**",
        "%HOME%/.local/pipx/venvs",
        "%HOME%/.local/pipx/venvs/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "The applications installed with pipx stop working until reinstalled.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"pipx list\" shows them; \"pipx uninstall NAME\" removes one."
  },
  {
    "id": "conda-envs",
    "name": "Conda Environments",
    "vendor_or_app": "Conda",
    "description": "Python environments created with Conda, with their installed packages.",
    "kind": "environment",
    "match": {
      "path_suffix_globs": [
        "%HOME%/miniconda3/envs/*",
        "%HOME%/anaconda3/envs/*",
        "%HOME%/miniforge3/envs/*",
        "%HOME%/.conda/envs/*"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Projects using the environment stop working; unrecorded packages may be lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "conda clean --all",
    "cleanup_note": "Removes unused packages and caches, not environments. Remove an environment with \"conda env remove -n NAME\"."
  },
  {
    "id": "pyenv-versions",
    "name": "pyenv Python Versions",
    "vendor_or_app": "pyenv",
    "description": "Python interpreters built or installed by pyenv.",
    "kind": "environment",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.pyenv/versions",
        "%HOME%/.pyenv/versions/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Projects pinned to a removed version stop working until it is installed again.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"pyenv versions\" lists them; \"pyenv uninstall VERSION\" removes one."
  },
  {
    "id": "uv-cache",
    "name": "uv Cache",
    "vendor_or_app": "uv (Astral)",
    "description": "Downloaded and built Python packages shared by uv projects.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/uv",
        "%XDG_CACHE_HOME%/uv/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may need downloads and lengthy rebuilds, and cannot work offline until then.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "uv cache prune",
    "cleanup_note": "Removes cache entries no longer used; \"uv cache clean\" empties it."
  },
  {
    "id": "uv-python",
    "name": "uv Python Versions",
    "vendor_or_app": "uv (Astral)",
    "description": "Python interpreters installed by uv.",
    "kind": "environment",
    "match": {
      "path_suffix_globs": [
        "%XDG_DATA_HOME%/uv/python",
        "%XDG_DATA_HOME%/uv/python/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Projects using a removed interpreter download it again.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"uv python list --only-installed\" lists them; \"uv python uninstall VERSION\" removes one."
  },
  {
    "id": "yarn-berry-cache",
    "name": "Yarn Global Cache",
    "vendor_or_app": "Yarn",
    "description": "Package archives shared by Yarn 2+ projects.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.yarn/berry/cache",
        "%HOME%/.yarn/berry/cache/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may need downloads and lengthy rebuilds, and cannot work offline until then.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "yarn cache clean --mirror",
    "cleanup_note": "Empties the global cache; projects fetch what they need again."
  },
  {
    "id": "nvm-versions",
    "name": "nvm Node.js Versions",
    "vendor_or_app": "nvm",
    "description": "Node.js versions installed with nvm, with their global packages.",
    "kind": "environment",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.nvm/versions/node",
        "%HOME%/.nvm/versions/node/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Projects and global tools using a removed version stop working until it is installed again.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"nvm ls\" lists them; \"nvm uninstall VERSION\" removes one."
  },
  {
    "id": "nvm-cache",
    "name": "nvm Download Cache",
    "vendor_or_app": "nvm",
    "description": "Node.js archives downloaded by nvm.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.nvm/.cache",
        "%HOME%/.nvm/.cache/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Versions are downloaded again when installed.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "nvm cache clear",
    "cleanup_note": "Deletes downloaded archives; installed versions stay."
  },
  {
    "id": "rustup-toolchains",
    "name": "Rust Toolchains",
    "vendor_or_app": "rustup",
    "description": "Installed Rust compilers and their standard libraries, one folder per toolchain.",
    "kind": "environment",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.rustup/toolchains",
        "%HOME%/.rustup/toolchains/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Projects pinned to a removed toolchain download it again at the next build.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"rustup toolchain list\" shows them; \"rustup toolchain uninstall NAME\" removes one."
  },
  {
    "id": "rustup-downloads",
    "name": "rustup Downloads",
    "vendor_or_app": "rustup",
    "description": "Partly downloaded and temporary rustup files.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.rustup/downloads",
        "%HOME%/.rustup/downloads/**",
        "%HOME%/.rustup/tmp",
        "%HOME%/.rustup/tmp/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "Interrupted toolchain downloads start again.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "cargo-target",
    "name": "Rust Build Output",
    "vendor_or_app": "Rust Cargo",
    "description": "Compiled output of a Rust project, marked by the files Cargo writes into it.",
    "kind": "build-output",
    "match": {
      "path_suffix_globs": [
        "**/target"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": [
        ".rustc_info.json"
      ]
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "The next build recompiles every dependency, which can take long.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "cargo clean",
    "cleanup_note": "Run in the project folder that holds Cargo.toml; deletes the build output, which the next build recreates."
  })json"
    R"json(,
  {
    "id": "go-build-cache",
    "name": "Go Build Cache",
    "vendor_or_app": "Go",
    "description": "Compiled packages and test results kept by the go command.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/go-build",
        "%XDG_CACHE_HOME%/go-build/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "The next builds and tests are slower while the cache refills.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "go clean -cache",
    "cleanup_note": "Empties the build cache; modules and sources stay."
  },
  {
    "id": "go-mod-cache",
    "name": "Go Module Cache",
    "vendor_or_app": "Go",
    "description": "Downloaded Go modules, stored read-only.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%HOME%/go/pkg/mod",
        "%HOME%/go/pkg/mod/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may need downloads and lengthy rebuilds, and cannot work offline until then.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "go clean -modcache",
    "cleanup_note": "Deletes every downloaded module; its files are read-only, so plain deletion fails. Builds download what they need again."
  },
  {
    "id": "maven-repository",
    "name": "Maven Local Repository",
    "vendor_or_app": "Apache Maven",
    "description": "Downloaded dependencies and plugins, plus artifacts installed by local builds.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.m2/repository",
        "%HOME%/.m2/repository/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may need downloads and lengthy rebuilds, and cannot work offline until then. Artifacts installed only by local builds are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "mvn dependency:purge-local-repository",
    "cleanup_note": "Run in a project: removes that project's dependencies and downloads them again."
  },
  {
    "id": "gradle-wrapper-dists",
    "name": "Gradle Wrapper Distributions",
    "vendor_or_app": "Gradle",
    "description": "Gradle versions downloaded by project wrappers.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.gradle/wrapper/dists",
        "%HOME%/.gradle/wrapper/dists/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Projects download their Gradle version again at the next build.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "ccache",
    "name": "ccache Compiler Cache",
    "vendor_or_app": "ccache",
    "description": "Cached results of C and C++ compilations.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/ccache",
        "%XDG_CACHE_HOME%/ccache/**",
        "%HOME%/.ccache",
        "%HOME%/.ccache/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "The next builds compile everything again and are slower.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "ccache --clear",
    "cleanup_note": "Empties the cache. \"ccache --max-size=5G\" caps it instead."
  },
  {
    "id": "sccache",
    "name": "sccache Compiler Cache",
    "vendor_or_app": "sccache",
    "description": "Cached results of Rust and C/C++ compilations.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/sccache",
        "%XDG_CACHE_HOME%/sccache/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "The next builds compile everything again and are slower.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "bazel-cache",
    "name": "Bazel Output and Cache",
    "vendor_or_app": "Bazel",
    "description": "Build outputs, external repositories and downloaded Bazel versions.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/bazel",
        "%XDG_CACHE_HOME%/bazel/**",
        "%XDG_CACHE_HOME%/bazelisk",
        "%XDG_CACHE_HOME%/bazelisk/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "The next builds fetch and compile everything again.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "bazel clean --expunge",
    "cleanup_note": "Run in a workspace: deletes that workspace's output; other workspaces keep theirs."
  },
  {
    "id": "playwright-browsers",
    "name": "Playwright Browsers",
    "vendor_or_app": "Playwright",
    "description": "Browser builds downloaded for automated tests.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/ms-playwright",
        "%XDG_CACHE_HOME%/ms-playwright/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Tests cannot run until the browsers are installed again.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "npx playwright uninstall --all",
    "cleanup_note": "Removes the browsers of every Playwright installation; \"npx playwright install\" brings them back."
  },
  {
    "id": "puppeteer-browsers",
    "name": "Puppeteer Browsers",
    "vendor_or_app": "Puppeteer",
    "description": "Browser builds downloaded for Puppeteer.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/puppeteer",
        "%XDG_CACHE_HOME%/puppeteer/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Scripts cannot run until the browsers are installed again.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"npx @puppeteer/browsers clear\" removes them."
  },
  {
    "id": "cypress-cache",
    "name": "Cypress Binaries",
    "vendor_or_app": "Cypress",
    "description": "Cypress test runner versions.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/Cypress",
        "%XDG_CACHE_HOME%/Cypress/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Tests cannot run until Cypress is installed again.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "npx cypress cache prune",
    "cleanup_note": "Removes every version except the current one."
  },
  {
    "id": "composer-cache",
    "name": "Composer Cache",
    "vendor_or_app": "Composer (PHP)",
    "description": "Downloaded PHP packages.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/composer",
        "%XDG_CACHE_HOME%/composer/**",
        "%HOME%/.composer/cache",
        "%HOME%/.composer/cache/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Dependent tools may need downloads and lengthy rebuilds, and cannot work offline until then.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "composer clear-cache",
    "cleanup_note": "Empties the download cache; installed vendor folders stay."
  },
  {
    "id": "ollama-system-models",
    "name": "Ollama Models (service)",
    "vendor_or_app": "Ollama",
    "description": "Model blobs and manifests of the Ollama system service.",
    "kind": "models",
    "match": {
      "path_suffix_globs": [
        "/usr/share/ollama/.ollama/models",
        "/usr/share/ollama/.ollama/models/**",
        "/var/lib/ollama",
        "/var/lib/ollama/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Models must be downloaded again before use; custom models made from a Modelfile are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"ollama list\" shows the models; \"ollama rm NAME\" removes one."
  })json"
    R"json(,
  {
    "id": "huggingface-datasets",
    "name": "Hugging Face Datasets Cache",
    "vendor_or_app": "Hugging Face",
    "description": "Downloaded and processed datasets.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/huggingface/datasets",
        "%XDG_CACHE_HOME%/huggingface/datasets/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Datasets are downloaded and processed again when next used.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "jetbrains-caches",
    "name": "JetBrains IDE Caches",
    "vendor_or_app": "JetBrains",
    "description": "Indexes and caches of a JetBrains IDE version.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/JetBrains/*",
        "%XDG_CACHE_HOME%/JetBrains/*/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "The IDE indexes projects again at its next start, which takes a while. Folders of versions no longer installed are dead weight.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Use File | Invalidate Caches in the IDE, or remove the folder of an IDE version no longer installed."
  },
  {
    "id": "jetbrains-logs",
    "name": "JetBrains IDE Logs",
    "vendor_or_app": "JetBrains",
    "description": "Log files of a JetBrains IDE version.",
    "kind": "logs",
    "match": {
      "path_suffix_globs": [
        "%XDG_CACHE_HOME%/JetBrains/*/log",
        "%XDG_CACHE_HOME%/JetBrains/*/log/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "safe",
    "breaks_if_deleted": "Past IDE logs are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "vscode-cache",
    "name": "Visual Studio Code Caches",
    "vendor_or_app": "Visual Studio Code",
    "description": "Cached data, compiled code and downloaded extension packages of the editor.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CONFIG_HOME%/Code/Cache",
        "%XDG_CONFIG_HOME%/Code/Cache/**",
        "%XDG_CONFIG_HOME%/Code/CachedData",
        "%XDG_CONFIG_HOME%/Code/CachedData/**",
        "%XDG_CONFIG_HOME%/Code/CachedExtensionVSIXs",
        "%XDG_CONFIG_HOME%/Code/CachedExtensionVSIXs/**",
        "%XDG_CONFIG_HOME%/Code/Code Cache",
        "%XDG_CONFIG_HOME%/Code/Code Cache/**",
        "%XDG_CONFIG_HOME%/Code/GPUCache",
        "%XDG_CONFIG_HOME%/Code/GPUCache/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "safe",
    "breaks_if_deleted": "The editor rebuilds its caches; its next start may be slower.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "Close the editor first."
  },
  {
    "id": "vscode-workspace-storage",
    "name": "Visual Studio Code Workspace Storage",
    "vendor_or_app": "Visual Studio Code",
    "description": "State kept by the editor and its extensions for each opened folder.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [
        "%XDG_CONFIG_HOME%/Code/User/workspaceStorage",
        "%XDG_CONFIG_HOME%/Code/User/workspaceStorage/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Open editors, per-folder extension state and local history of those folders are lost.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "vscode-extensions",
    "name": "Visual Studio Code Extensions",
    "vendor_or_app": "Visual Studio Code",
    "description": "Installed editor extensions.",
    "kind": "extensions",
    "match": {
      "path_suffix_globs": [
        "%HOME%/.vscode/extensions",
        "%HOME%/.vscode/extensions/**",
        "%HOME%/.vscode-server/extensions",
        "%HOME%/.vscode-server/extensions/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "Extensions stop working until installed again; their settings stay.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": null,
    "cleanup_note": "\"code --list-extensions\" lists them; \"code --uninstall-extension ID\" removes one."
  },
  {
    "id": "cmake-build",
    "name": "CMake Build Folder",
    "vendor_or_app": "CMake",
    "description": "Compiled output and configuration of a CMake build, marked by its CMakeCache.txt.",
    "kind": "build-output",
    "match": {
      "path_suffix_globs": [
        "**/build",
        "**/build-*",
        "**/_build",
        "**/cmake-build-*",
        "**/out"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": [
        "CMakeCache.txt"
      ]
    },
    "regenerable": "partly",
    "risk": "review",
    "breaks_if_deleted": "The project must be configured and built again; options chosen at configure time are lost with the folder.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe.",
    "cleanup_command": "cmake --build . --target clean",
    "cleanup_note": "Run inside the build folder: deletes compiled output and keeps the configuration."
  },
  {
    "id": "python-bytecode",
    "name": "Python Byte-code Cache",
    "vendor_or_app": "Python",
    "description": "Compiled byte-code that Python writes next to modules.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [],
      "folder_names": [
        "__pycache__"
      ],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "Python compiles the modules again when they are next imported. The name alone is the evidence: check that it holds only .pyc files.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "python-tool-caches",
    "name": "Python Tool Caches",
    "vendor_or_app": "pytest, mypy, Ruff, tox",
    "description": "Caches and test environments of Python development tools.",
    "kind": "cache",
    "match": {
      "path_suffix_globs": [],
      "folder_names": [
        ".pytest_cache",
        ".mypy_cache",
        ".ruff_cache",
        ".tox",
        ".nox"
      ],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "yes",
    "risk": "review",
    "breaks_if_deleted": "The next run of the tool is slower while the cache refills. The name alone is the evidence: check what it holds.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  },
  {
    "id": "lost-found",
    "name": "Recovered File Fragments",
    "vendor_or_app": "fsck",
    "description": "Pieces of files recovered by a file-system check.",
    "kind": "system",
    "match": {
      "path_suffix_globs": [
        "/lost+found",
        "/lost+found/**",
        "**/lost+found",
        "**/lost+found/**"
      ],
      "folder_names": [],
      "file_extensions": [],
      "marker_files": []
    },
    "regenerable": "no",
    "risk": "review",
    "breaks_if_deleted": "Recovered data is lost; check it before removing it. The folder itself must stay.",
    "notes": "Recognition is based on scan metadata, not a guarantee that deletion is safe."
  }
]
)json";

}  // namespace

// sizeof counts the terminating NUL of the joined literal, so subtracting one gives a view over
// exactly the JSON text, from the opening "[" to the final newline.
std::string_view linux_catalogue_json() { return {kLinuxCatalogue, sizeof(kLinuxCatalogue) - 1}; }

}  // namespace varnolt::signatures
