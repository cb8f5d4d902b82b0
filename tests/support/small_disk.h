// A small file system for tests of a full disk: a tmpfs of a few KiB,
// mounted in a mount namespace of its own by a holder process (unshare; with
// a user namespace too when the test does not run as root) and reached by
// the test and the programs it starts at /proc/HOLDER/root/FOLDER. It
// vanishes with the holder, which the destructor stops by its process id,
// also when a test fails.
#ifndef HUD_TESTS_SUPPORT_SMALL_DISK_H
#define HUD_TESTS_SUPPORT_SMALL_DISK_H

#include <cstddef>
#include <string>

namespace hudtest {

class SmallDisk {
public:
    // Mounts a tmpfs of `kib` KiB over the (empty) folder `folder`.
    SmallDisk(const std::string &folder, int kib);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // Whether the disk is there; why() says why not (a test then skips).
    bool ok() const { return holder_ > 0; }
    const std::string &why() const { return why_; }

    // A file on the disk as this process (and any it starts) reaches it;
    // no name: the disk's root folder.
    std::string path(const std::string &name = "") const;

    // Bytes still free.
    std::size_t free_bytes() const;
    // Takes space with the file ".filler" until `left` bytes are free (as
    // near as the disk's 4 KiB pages allow, never more).
    void fill_leaving(std::size_t left) const;

private:
    int holder_ = -1;
    std::string root_;
    std::string why_;
};

}  // namespace hudtest

#endif
