/*
 * Reads the "Name=value" version entries that an ELF file carries in the section named by
 * VERSION_SECTION_NAME. readVersionEntry opens the file, checks the ELF magic and little-endian
 * data, and picks the 32- or 64-bit header types for findSection. findSection walks the section
 * header table, names each section through the section-name string table, and returns the bytes of
 * the first matching section. The entry scan then splits those bytes at zero bytes. Every read
 * goes through readAt, which is bounded by the size fstat reported, and Fd closes the descriptor
 * on every return path.
 */
#include "platform/verinfo/version_info.h"

#include <cstring>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pavo::platform {

namespace {

// Larger version sections are not ours.
constexpr uint64_t MAX_SECTION_BYTES = 64 * 1024;
// 1 << 20 bytes (1 MiB) caps the section-name table before a string of that size is allocated.
constexpr uint64_t MAX_NAMES_BYTES = 1 << 20;

// Owns one descriptor and closes it on scope exit; a failed open stores -1, which is never closed,
// and copying is deleted so no descriptor is closed twice.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Succeeds only when all size bytes were read. The check uses size > fileSize - offset so offset +
// size cannot overflow: fileSize 100, offset 90, size 20 gives 20 > 10, so it fails. A zero return
// from pread (the file ended early) or an error also fails, so a short read never passes.
bool readAt(int fd, uint64_t fileSize, uint64_t offset, void* out, uint64_t size) {
    if (offset > fileSize || size > fileSize - offset)
        return false;
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, off_t(offset));
        if (n <= 0)
            return false;
        p += n;
        offset += uint64_t(n);
        size -= uint64_t(n);
    }
    return true;
}

// One section header, whatever the ELF class.
struct SectionInfo {
    // Offset of the section's name within the section-name table.
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

template <typename Ehdr, typename Shdr>
std::optional<std::string> findSection(int fd, uint64_t fileSize) {
    // Headers whose entry size differs from Shdr would be misindexed by sectionAt, so they are
    // refused; e_shoff 0 means there is no section header table.
    Ehdr eh;
    if (!readAt(fd, fileSize, 0, &eh, sizeof eh) || eh.e_shentsize != sizeof(Shdr) ||
        eh.e_shoff == 0)
        return std::nullopt;
    // Header i lies at e_shoff + i * sizeof(Shdr); copying it into SectionInfo widens the 32-bit
    // fields so the rest is class-independent.
    auto sectionAt = [&](uint64_t i, SectionInfo* info) {
        Shdr sh;
        if (!readAt(fd, fileSize, eh.e_shoff + i * sizeof(Shdr), &sh, sizeof sh))
            return false;
        *info = {sh.sh_name, sh.sh_type, sh.sh_offset, sh.sh_size};
        return true;
    };
    // Extended numbering keeps the real counts in section 0.
    uint64_t count = eh.e_shnum;
    uint64_t namesIndex = eh.e_shstrndx;
    // An e_shnum of 0 takes the count from sh_size of section 0, and SHN_XINDEX takes the
    // name-table index from its sh_link.
    if (count == 0 || namesIndex == SHN_XINDEX) {
        Shdr zero;
        if (!readAt(fd, fileSize, eh.e_shoff, &zero, sizeof zero))
            return std::nullopt;
        if (count == 0)
            count = zero.sh_size;
        if (namesIndex == SHN_XINDEX)
            namesIndex = zero.sh_link;
    }
    // Bounds the loop by what the file could hold: a 6400-byte file allows at most 100 Elf64_Shdr
    // entries of 64 bytes.
    if (count > fileSize / sizeof(Shdr) || namesIndex >= count)
        return std::nullopt;
    SectionInfo names;
    if (!sectionAt(namesIndex, &names) || names.size > MAX_NAMES_BYTES)
        return std::nullopt;
    // c_str() adds a terminator, so strcmp on the last name stops even when the table has no final
    // zero byte.
    std::string nameTable(names.size, '\0');
    if (!readAt(fd, fileSize, names.offset, nameTable.data(), names.size))
        return std::nullopt;
    // Section 0 is the reserved entry, so the search starts at 1.
    for (uint64_t i = 1; i < count; ++i) {
        SectionInfo s;
        if (!sectionAt(i, &s))
            return std::nullopt;
        if (s.name >= nameTable.size() ||
            std::strcmp(nameTable.c_str() + s.name, VERSION_SECTION_NAME) != 0)
            continue;
        // The first section with the name decides: a NOBITS or oversized one gives nothing rather
        // than a later match.
        if (s.type == SHT_NOBITS || s.size > MAX_SECTION_BYTES)
            return std::nullopt;
        std::string data(s.size, '\0');
        if (!readAt(fd, fileSize, s.offset, data.data(), s.size))
            return std::nullopt;
        return data;
    }
    return std::nullopt;
}

}  // namespace

// Only regular files pass, so st_size is the real byte count that bounds every read.
std::optional<std::string> readVersionEntry(const std::string& path, std::string_view entry) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    uint64_t size = uint64_t(st.st_size);
    unsigned char ident[EI_NIDENT];
    if (!readAt(fd.get(), size, 0, ident, sizeof ident) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB)
        return std::nullopt;
    std::optional<std::string> section;
    // Any other EI_CLASS leaves section empty, so the result is nothing.
    if (ident[EI_CLASS] == ELFCLASS64)
        section = findSection<Elf64_Ehdr, Elf64_Shdr>(fd.get(), size);
    else if (ident[EI_CLASS] == ELFCLASS32)
        section = findSection<Elf32_Ehdr, Elf32_Shdr>(fd.get(), size);
    if (!section)
        return std::nullopt;
    // Entries are "Name=value", each ended by a zero byte (the last one possibly by the end).
    std::string_view rest = *section;
    // The first entry whose name matches exactly and is followed by "=" wins: for "FileVersion",
    // the item "FileVersion=1.2" gives "1.2", "FileVersionX=9" is skipped, and "FileVersion="
    // gives an empty string.
    while (!rest.empty()) {
        size_t end = rest.find('\0');
        std::string_view item = rest.substr(0, end);
        if (item.size() > entry.size() && item.substr(0, entry.size()) == entry &&
            item[entry.size()] == '=')
            return std::string(item.substr(entry.size() + 1));
        // The final entry may lack its zero byte; once it has been checked, the scan ends.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// /proc/self/exe names the file of the running program.
std::optional<std::string> ownVersionEntry(std::string_view entry) {
    return readVersionEntry("/proc/self/exe", entry);
}

}  // namespace pavo::platform
