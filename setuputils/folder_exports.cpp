// IsMaindirOK, PauseForSeconds, ParsePathList.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "setuputils/call_block.h"
#include "setuputils/conventions.h"
#include "setuputils/export_guard.h"
#include "setuputils/helpers.h"
#include "setuputils/message_box.h"

using namespace pavo::setuputils;

namespace pavo::setuputils {

// Blanks and tabs are trimmed before the sign, so " +15 " gives 15. The running value is tested
// after each digit, so a long digit string stops before it can overflow. "3601", "0" and "-5" give
// nothing.
std::optional<int> parsePauseSeconds(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty())
        return std::nullopt;
    long long n = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > MAX_PAUSE_SECONDS)
            return std::nullopt;
    }
    if (negative || n <= 0)
        return std::nullopt;
    return int(n);
}

std::string folderQuestion(std::string_view folder, std::string_view line1, std::string_view line2,
                           std::string_view line3) {
    std::string text = std::string(line1) + "\n" + std::string(line2) + "\n" + std::string(line3);
    // Only the first marker is replaced; 10 is the marker's length.
    size_t at = text.find("<<FOLDER>>");
    if (at != std::string::npos)
        text.replace(at, 10, folder);
    return text;
}

// Entries are the non-empty pieces between CR and LF characters, so a CRLF pair separates two
// entries without counting an empty one; k numbers entries only. Each letter is compared with the
// current entry's letter and is consumed on a match, so letters must ascend. For example,
// "a\r\nb\r\nc" with "ac" gives "a/c", while a letter behind the current entry never matches and
// stops further picks.
std::string selectPaths(std::string_view pathList, std::string_view letters) {
    std::string result;
    size_t next = 0;  // position in letters
    int k = 0;        // entry number
    size_t pos = 0;
    while (pos < pathList.size() && next < letters.size()) {
        size_t end = pathList.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = pathList.size();
        if (end > pos) {
            char letter = letters[next];
            if (letter >= 'a' && letter <= 'z')
                letter = char(letter - 'a' + 'A');
            if (letter == char('A' + k)) {
                if (next > 0)
                    result += '/';
                result += pathList.substr(pos, end - pos);
                ++next;
            }
            ++k;
        }
        pos = end + 1;
    }
    return result;
}

int pauseForSeconds(InstallerCallBlock* block,
                    const std::function<void(std::chrono::seconds)>& wait) {
    return guardedExport([&] {
        std::vector<std::string> a;
        // The invalid-number box uses the bare export name as its caption, unlike the syntax box.
        if (!checkArgumentCount(block, 1, "<Seconds to pause>", "PauseForSeconds", a))
            return 0;
        std::optional<int> seconds = parsePauseSeconds(a[0]);
        if (!seconds) {
            showMessage(block, "Invalid number of seconds", "PauseForSeconds", BoxKind::OK);
            return 0;
        }
        wait(std::chrono::seconds(*seconds));
        return 1;
    });
}

}  // namespace pavo::setuputils

extern "C" int IsMaindirOK(InstallerCallBlock* block) {
    return guardedExport([&] {
        std::vector<std::string> a;
        if (!checkArgumentCount(block, 5, "<MainDir><TI><TX01><TX02><TX03>", "IsMaindirOK", a))
            return 0;
        struct stat st;
        // A folder that cannot be stat'ed, or is not a directory, needs no question and counts as
        // OK.
        if (::stat(a[0].c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return 1;
        Answer answer = showMessage(block, folderQuestion(a[0], a[2], a[3], a[4]), a[1],
                                    BoxKind::YES_NO_QUESTION);
        // Only an explicit No refuses the folder; any other answer keeps it.
        return answer == Answer::NO ? 0 : 1;
    });
}

extern "C" int PauseForSeconds(InstallerCallBlock* block) {
    // There is no message queue to empty here: the thread simply sleeps.
    return pauseForSeconds(block, [](std::chrono::seconds length) {
        // Waiting on the steady clock keeps the pause length independent of wall-clock changes.
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + length);
    });
}

extern "C" int ParsePathList(InstallerCallBlock* block) {
    return guardedExport([&] {
        std::vector<std::string> a;
        // An empty path list or letter list fails without touching the result variable.
        // setVariable's false (too long) gives 0, while a full table still gives 1.
        if (!checkArgumentCount(block, 3, "<Path List> <AlphaList> <Result Variable>",
                                "ParsePathList", a) ||
            a[0].empty() || a[1].empty())
            return 0;
        return setVariable(block, a[2], selectPaths(a[0], a[1]), "ParsePathList") ? 1 : 0;
    });
}
