/*
 * Reads, edits and rewrites INI settings files while keeping every line's text and line ending as
 * found. parse splits the text into sections, the first one headerless and holding whatever
 * precedes the first header. Each section maps case-folded key names to the position of their
 * line, and index_ maps folded section names to sections. Edits change or insert single lines, so
 * text() reproduces untouched lines byte for byte. Saving writes a temporary file beside the
 * target and renames it over the target. Names compare without case and without surrounding
 * blanks.
 */
#include "platform/ini/ini_file.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pavo::platform {

namespace {

// Largest settings file read; anything bigger is not a settings file.
constexpr off_t MAX_INI_BYTES = off_t(256) << 20;

// Only spaces and tabs are blanks; a carriage return before the newline has already been split off
// by parse.
std::string_view trimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Lower-cases ASCII letters only, so " Colour " and "colour" fold alike.
std::string fold(std::string_view s) {
    s = trimBlanks(s);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

enum class LineKind { OTHER, COMMENT, HEADER, KEY };

// Classifies a line; for a header, *name gets the trimmed name, for a key line *name gets the
// trimmed key.
LineKind classify(std::string_view text, std::string_view* name) {
    std::string_view t = trimBlanks(text);
    if (t.empty())
        return LineKind::OTHER;
    if (t[0] == ';')
        return LineKind::COMMENT;
    // A header needs a closing bracket, and text after it is ignored: "[Window] x" names section
    // "Window".
    if (t[0] == '[') {
        size_t close = t.find(']');
        if (close == std::string_view::npos)
            return LineKind::OTHER;
        *name = trimBlanks(t.substr(1, close - 1));
        return LineKind::HEADER;
    }
    // Lines starting with ';' or '[' have already returned, so "  Width = 3" gives the key
    // "Width".
    size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return LineKind::OTHER;
    std::string_view key = trimBlanks(text.substr(0, eq));
    if (key.empty())
        return LineKind::OTHER;
    *name = key;
    return LineKind::KEY;
}

// Everything after the first '=', blanks kept: "Width = 640" yields " 640". Only call this on key
// lines.
std::string_view valueOf(const std::string& lineText) {
    return std::string_view(lineText).substr(lineText.find('=') + 1);
}

bool fail(std::string* error, std::string message) {
    if (error)
        *error = std::move(message);
    return false;
}

std::string errnoText(const std::string& what, const std::string& path) {
    return what + " \"" + path + "\": " + std::strerror(errno);
}

// A ']' or a line break in the name would end or split the header line it is written into.
bool validSection(std::string_view s) {
    std::string_view t = trimBlanks(s);
    return !t.empty() && t.find_first_of("]\r\n") == std::string_view::npos;
}

// A leading ';' or '[' would read back as a comment or a header, and any '=' would end the key
// early.
bool validKey(std::string_view k) {
    std::string_view t = trimBlanks(k);
    return !t.empty() && t[0] != ';' && t[0] != '[' &&
           t.find_first_of("=\r\n") == std::string_view::npos;
}

// Keeps writing after short writes and retries when interrupted by a signal.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

bool iniNamesEqual(std::string_view a, std::string_view b) {
    a = trimBlanks(a);
    b = trimBlanks(b);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Even an empty document has the headerless first section, so parse can always append to
// sections_.back().
IniFile::IniFile() {
    parse("");
}
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;
IniFile::~IniFile() = default;

// Each line keeps its own ending, "\n" or "\r\n", and a final line without a newline keeps an
// empty one. eol_ takes the first ending seen and is used for lines added later. For
// "a=1\r\n[S]\nb=2", the first section holds "a=1", section S holds "[S]" and "b=2", and eol_ is
// "\r\n".
void IniFile::parse(std::string_view text) {
    sections_.clear();
    index_.clear();
    eol_ = "\n";
    modified_ = false;
    sections_.emplace_back();
    bool eolSeen = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        Line line;
        if (nl == std::string_view::npos) {
            line.text = std::string(text.substr(pos));
            pos = text.size();
        } else {
            size_t end = nl;
            if (end > pos && text[end - 1] == '\r')
                --end;
            line.text = std::string(text.substr(pos, end - pos));
            line.eol = std::string(text.substr(end, nl + 1 - end));
            pos = nl + 1;
            if (!eolSeen) {
                eol_ = line.eol;
                eolSeen = true;
            }
        }
        std::string_view name;
        // A header line opens its section and is stored as that section's first line.
        if (classify(line.text, &name) == LineKind::HEADER) {
            Section& s = sections_.emplace_back();
            s.name = std::string(name);
            s.hasHeader = true;
        }
        sections_.back().lines.push_back(std::move(line));
    }
    // Keys are indexed only after all lines are in place, because the index stores positions of
    // lines within each section.
    for (Section& s : sections_) indexKeys(s);
    indexSections();
}

// For a repeated key, emplace keeps the first line, so lookups see the first occurrence. lastKey
// marks the last key line, after which new keys are inserted.
void IniFile::indexKeys(Section& s) {
    s.keys.clear();
    s.hasKey = false;
    for (auto it = s.lines.begin(); it != s.lines.end(); ++it) {
        std::string_view name;
        if (classify(it->text, &name) != LineKind::KEY)
            continue;
        s.keys.emplace(fold(name), it);
        s.lastKey = it;
        s.hasKey = true;
    }
}

// With repeated headers the first section of a name wins lookups; later ones still appear in
// text().
void IniFile::indexSections() {
    index_.clear();
    for (Section& s : sections_)
        if (s.hasHeader)
            index_.emplace(fold(s.name), &s);
}

// A missing file counts as success and gives an empty document. Because parse("") runs first, any
// failure also leaves an empty document. The size is checked both before and during reading, in
// case the file grows meanwhile.
bool IniFile::load(const std::string& path, std::string* error) {
    parse("");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        return fail(error, errnoText("cannot open", path));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(error, "not a regular file: \"" + path + "\"");
    }
    if (st.st_size > MAX_INI_BYTES) {
        ::close(fd);
        return fail(error, "file too large: \"" + path + "\"");
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::string msg = errnoText("cannot read", path);
            ::close(fd);
            return fail(error, msg);
        }
        if (n == 0)
            break;
        data.append(buf, size_t(n));
        if (off_t(data.size()) > MAX_INI_BYTES) {
            ::close(fd);
            return fail(error, "file too large: \"" + path + "\"");
        }
    }
    ::close(fd);
    parse(data);
    return true;
}

std::string IniFile::text() const {
    std::string out;
    size_t total = 0;
    for (const Section& s : sections_)
        for (const Line& l : s.lines) total += l.text.size() + 2;
    // Two extra bytes per line cover the longest ending, "\r\n".
    out.reserve(total);
    const Line* last = nullptr;
    for (const Section& s : sections_)
        if (!s.lines.empty())
            last = &s.lines.back();
    for (const Section& s : sections_)
        for (const Line& l : s.lines) {
            out += l.text;
            // A line that ended the file before something was added after it needs an end now.
            out += (l.eol.empty() && &l != last) ? eol_ : l.eol;
        }
    return out;
}

bool IniFile::save(const std::string& path, std::string* error) const {
    return replaceFileContents(path, text(), error);
}

// Writing a temporary file and renaming it over the target means readers see either the old
// contents or the new ones. For a symbolic link, the file it points to is replaced and the link is
// kept. New files get mode 0666 less the umask.
bool replaceFileContents(const std::string& path, const std::string& bytes, std::string* error) {
    if (path.empty())
        return fail(error, "empty file name");
    std::string target = path;
    struct stat st;
    bool exists = false;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (!real)
                return fail(error, errnoText("cannot follow link", path));
            target = real;
            std::free(real);
            if (::stat(target.c_str(), &st) != 0)
                return fail(error, errnoText("cannot examine", target));
        }
        if (!S_ISREG(st.st_mode))
            return fail(error, "not a regular file: \"" + path + "\"");
        exists = true;
    }
    std::string tmp;
    int fd = -1;
    // Up to 100 names of the form pid_attempt are tried. O_EXCL never reuses an existing file, and
    // only EEXIST moves on to the next name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(error, errnoText("cannot create", tmp));
    }
    if (fd < 0)
        return fail(error, "cannot create a temporary file beside \"" + target + "\"");
    // The replacement takes over the existing file's owner, when permitted, and its permission
    // bits.
    if (exists) {
        // The owner may not be ours to give; the permission bits are.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        }
        ::fchmod(fd, st.st_mode & 07777);
    }
    // Syncing before the rename ensures the new name only ever refers to contents already on disk.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    std::string msg = ok ? "" : errnoText("cannot write", tmp);
    if (::close(fd) != 0 && ok) {
        ok = false;
        msg = errnoText("cannot write", tmp);
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        msg = errnoText("cannot replace", target);
    }
    // On any failure the temporary file is removed and the target stays as it was.
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(error, msg);
    }
    return true;
}

const IniFile::Section* IniFile::find(std::string_view section) const {
    auto it = index_.find(fold(section));
    return it == index_.end() ? nullptr : it->second;
}

IniFile::Section* IniFile::find(std::string_view section) {
    auto it = index_.find(fold(section));
    return it == index_.end() ? nullptr : it->second;
}

bool IniFile::hasSection(std::string_view section) const {
    return find(section) != nullptr;
}

// Lists names in file order, once per folded name, spelled as in the first header.
std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const Section& s : sections_)
        if (s.hasHeader && seen.insert(fold(s.name)).second)
            names.push_back(s.name);
    return names;
}

// Returns the value on the first line of the key, untrimmed.
std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const Section* s = find(section);
    if (!s)
        return std::nullopt;
    auto it = s->keys.find(fold(key));
    if (it == s->keys.end())
        return std::nullopt;
    return std::string(valueOf(it->second->text));
}

std::string IniFile::value(std::string_view section, std::string_view key,
                           std::string_view fallback) const {
    std::optional<std::string> v = value(section, key);
    return v ? *v : std::string(fallback);
}

// Lists every key line in order, repeats included, with the key spelled as written.
std::vector<std::pair<std::string, std::string>> IniFile::entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    const Section* s = find(section);
    if (!s)
        return out;
    for (const Line& l : s->lines) {
        std::string_view name;
        if (classify(l.text, &name) == LineKind::KEY)
            out.emplace_back(std::string(name), std::string(valueOf(l.text)));
    }
    return out;
}

// Skips leading blanks, reads an optional sign, then digits up to the first non-digit. "12px"
// gives 12, and "abc" or an empty value gives 0 rather than fallback. The magnitude is capped at
// INT_MAX+1, so "-99999999999" gives INT_MIN and "99999999999" gives INT_MAX.
int IniFile::intValue(std::string_view section, std::string_view key, int fallback) const {
    std::optional<std::string> v = value(section, key);
    if (!v)
        return fallback;
    std::string_view t = *v;
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    long long n = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        n = n * 10 + (t[i] - '0');
        if (n > (long long)INT_MAX + 1)
            n = (long long)INT_MAX + 1;
    }
    if (negative)
        return int(-n);
    return n > INT_MAX ? INT_MAX : int(n);
}

// The new section goes at the end of the file, with its header ending in eol_, and is made
// findable at once.
IniFile::Section& IniFile::appendSection(std::string_view headerText, std::string_view name) {
    Section& s = sections_.emplace_back();
    s.name = std::string(trimBlanks(name));
    s.hasHeader = true;
    s.lines.push_back(Line{std::string(headerText), eol_});
    index_.emplace(fold(s.name), &s);
    return s;
}

// An existing key has its text replaced after the first '=', keeping the key's spelling: "Width =
// 640" set to "800" becomes "Width =800". modified_ changes only when the text does. A new key is
// written as "key=value" after the last key line, or right after the header when the section has
// no keys.
bool IniFile::setInSection(Section& s, std::string_view key, std::string_view value) {
    std::string folded = fold(key);
    auto it = s.keys.find(folded);
    if (it != s.keys.end()) {
        std::string& text = it->second->text;
        size_t eq = text.find('=');
        if (std::string_view(text).substr(eq + 1) != value) {
            text.replace(eq + 1, std::string::npos, value);
            modified_ = true;
        }
        return true;
    }
    auto at = s.hasKey ? std::next(s.lastKey) : std::next(s.lines.begin());
    std::string text(trimBlanks(key));
    text += '=';
    text += value;
    auto added = s.lines.insert(at, Line{std::move(text), eol_});
    s.keys.emplace(std::move(folded), added);
    s.lastKey = added;
    s.hasKey = true;
    modified_ = true;
    return true;
}

bool IniFile::setValue(std::string_view section, std::string_view key, std::string_view value,
                       std::string* error) {
    if (!validSection(section))
        return fail(error, "unusable section name \"" + std::string(section) + "\"");
    if (!validKey(key))
        return fail(error, "unusable key name \"" + std::string(key) + "\"");
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return fail(error, "a value cannot hold a line break");
    // A missing section is appended, with its header spelled as the trimmed name given.
    Section* s = find(section);
    if (!s)
        s = &appendSection("[" + std::string(trimBlanks(section)) + "]", section);
    return setInSection(*s, key, value);
}

bool IniFile::setInt(std::string_view section, std::string_view key, long long value,
                     std::string* error) {
    return setValue(section, key, std::to_string(value), error);
}

bool IniFile::setDouble(std::string_view section, std::string_view key, double value,
                        std::string* error) {
    return setValue(section, key, formatIniDouble(value), error);
}

bool IniFile::removeKey(std::string_view section, std::string_view key) {
    Section* s = find(section);
    if (!s)
        return false;
    auto it = s->keys.find(fold(key));
    if (it == s->keys.end())
        return false;
    // Reindexing brings any later duplicate of the key into view and moves lastKey off the erased
    // line.
    s->lines.erase(it->second);
    indexKeys(*s);
    modified_ = true;
    return true;
}

// Removes only the first section of that name, comments included; after reindexing, a later
// section with the same name becomes the one found.
bool IniFile::removeSection(std::string_view section) {
    Section* s = find(section);
    if (!s)
        return false;
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (&*it == s) {
            sections_.erase(it);
            break;
        }
    indexSections();
    modified_ = true;
    return true;
}

bool IniFile::copySection(const IniFile& from, std::string_view section) {
    const Section* src = from.find(section);
    if (!src)
        return false;
    Section* dst = find(section);
    // A missing section is copied whole, comments and line endings included. Its final line gets
    // the source's ending if it had none.
    if (!dst) {
        Section& s = sections_.emplace_back();
        s.name = src->name;
        s.hasHeader = true;
        s.lines = src->lines;
        if (!s.lines.empty() && s.lines.back().eol.empty())
            s.lines.back().eol = from.eol_;
        indexKeys(s);
        index_.emplace(fold(s.name), &s);
        modified_ = true;
        return true;
    }
    // For an existing section, only values are merged, each key taken from its first line in the
    // source; comments are not copied.
    std::unordered_set<std::string> done;
    for (const Line& l : src->lines) {
        std::string_view name;
        if (classify(l.text, &name) != LineKind::KEY || !done.insert(fold(name)).second)
            continue;
        setInSection(*dst, name, valueOf(l.text));
    }
    return true;
}

// Produces the shortest text that reads back as the same double, so 0.1 becomes "0.1".
std::string formatIniDouble(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// The whole text must be the number: a leading '+' is accepted, but blanks are not, and an empty
// text gives nothing.
std::optional<double> parseIniDouble(std::string_view text) {
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

std::string readIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback) {
    IniFile f;
    // Load failures are ignored; fallback then comes from the empty document.
    f.load(path);
    return f.value(section, key, fallback);
}

int readIniInt(const std::string& path, std::string_view section, std::string_view key,
               int fallback) {
    IniFile f;
    f.load(path);
    return f.intValue(section, key, fallback);
}

bool writeIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value, std::string* error) {
    IniFile f;
    if (!f.load(path, error) || !f.setValue(section, key, value, error))
        return false;
    // The file is rewritten only when the value actually changed.
    return !f.modified() || f.save(path, error);
}

bool removeIniSection(const std::string& path, std::string_view section, std::string* error) {
    IniFile f;
    if (!f.load(path, error))
        return false;
    // A missing section counts as success, and nothing is written.
    if (!f.removeSection(section))
        return true;
    return f.save(path, error);
}

bool syncIniFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    // A missing file counts as synced, and so does a file kind for which fsync answers EINVAL.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

}  // namespace pavo::platform
