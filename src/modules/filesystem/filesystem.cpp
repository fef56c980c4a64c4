/*
 * Carries out the movie's file requests, mostly with POSIX calls on UTF-8 paths: tests, copies,
 * deletions, listings, sizes, dates, and loading and saving of text or hexadecimal. Listings,
 * sizes, searches and tree copies go through ForEachEntry, which follows links, so the recursive
 * ones also carry a FolderSet and a WalkStep to stop at cycles. Text loading keeps valid UTF-8 as
 * it is and converts the rest. Failures come back as false, an empty string or a fixed value, and
 * the Send methods pass outcomes to the movie as JSON events.
 */
#include "modules/filesystem/filesystem.h"

#include "commandcentre.h"
#include "modules/dialogs/dialogrunner.h"
#include "modules/filesystem/bytetext.h"
#include "modules/system/cocoahelp.h"
#include "sdk.h"

#include <wx/convauto.h>
#include <wx/filefn.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace
{
// Folders on the current walk, by device and inode: a folder met again
// through a link is a cycle and is not entered.
using FolderSet = std::set<std::pair<dev_t, ino_t>>;

std::string Utf8(const wxString& text) { return text.utf8_string(); }

// An empty folder gives the bare name, which is then relative to the working directory. A folder
// that already ends in a slash gets no second one: "/" and "a" give "/a".
std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool StatOf(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool IsFolder(const std::string& path)
{
    struct stat st;
    return StatOf(path, st) && S_ISDIR(st.st_mode);
}

// The entries of a folder in the order the system lists them, without "."
// and "..". False when the folder cannot be opened.
bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    while (dirent* entry = readdir(dir))
    {
        // Copied at once, because readdir may reuse the entry on its next call.
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return true;
}

// Marks a folder as on the walk for the guard's lifetime; a folder that was
// already on it is a cycle.
class WalkStep
{
public:
    // The set is held by reference and must outlive the guard. insert tells whether the key was
    // new: a new folder counts as entered, one already there as a cycle. A folder whose status
    // cannot be read is neither, and the caller finds out when it tries to open it.
    WalkStep(FolderSet& onWalk, const std::string& folder) : m_onWalk(onWalk)
    {
        struct stat st;
        if (!StatOf(folder, st))
            return;
        m_key = {st.st_dev, st.st_ino};
        m_entered = onWalk.insert(m_key).second;
        m_cycle = !m_entered;
    }
    ~WalkStep()
    {
        // A cycle's key belongs to a guard further up, so only the guard that inserted it may take
        // it out. Erasing it on the way back lets the same folder be visited again from a sibling
        // branch.
        if (m_entered)
            m_onWalk.erase(m_key);
    }
    bool IsCycle() const { return m_cycle; }

private:
    FolderSet& m_onWalk;
    std::pair<dev_t, ino_t> m_key{};
    bool m_entered = false;
    bool m_cycle = false;
};

// Calls visit(name, path, status) for each entry of folder whose status can
// be read (links followed), in listing order, until visit answers false.
// False when the folder cannot be opened or visit stopped.
template <class Visit> bool ForEachEntry(const std::string& folder, Visit visit)
{
    // All names are gathered and the directory closed before the first visit, so a deep walk does
    // not hold one open directory per level, and entries made by visit do not show up in this
    // listing.
    std::vector<std::string> names;
    if (!ListFolder(folder, names))
        return false;
    for (const std::string& name : names)
    {
        const std::string path = Join(folder, name);
        struct stat st;
        // An entry whose status cannot be read, such as a dangling link, is passed over and does
        // not end the walk.
        if (StatOf(path, st) && !visit(name, path, st))
            return false;
    }
    return true;
}

// A name that is not UTF-8 can neither reach the movie as text nor be
// named by it; listings leave such entries out.
bool IsText(const std::string& name)
{
    return g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
}

bool Matches(const std::string& pattern, const std::string& name)
{
    // The last argument lets wildcards match a leading dot, so "*" matches ".profile" too;
    // getFileList tests for the dot itself to leave such names out.
    return IsText(name) && wxMatchWild(wxString::FromUTF8(pattern), wxString::FromUTF8(name), false);
}

// Splits "folder/name" at the last separator; a path without one is in the
// working directory.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
    {
        folder = ".";
        name = path;
        return;
    }
    // With the slash at 0, substr would give an empty folder, so "/a" is split into "/" and "a". A
    // trailing slash, as in "a/", leaves name empty.
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// Opening a FIFO for reading would wait for a writer, freezing the caller;
// here it opens at once.
int OpenToRead(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

FILE* OpenStreamToRead(const std::string& path)
{
    const int fd = OpenToRead(path);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes both; only a failed fdopen
    // leaves it to be closed by hand.
    FILE* file = fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

bool CopyOneFile(const std::string& from, const std::string& to)
{
    struct stat src;
    // Opened before it is examined, so that the fstat below describes the very file that is then
    // read.
    const int in = OpenToRead(from);
    if (in < 0)
        return false;
    // Only files have contents to copy; a device or FIFO would never end.
    if (fstat(in, &src) != 0 || !S_ISREG(src.st_mode))
    {
        ::close(in);
        return false;
    }
    // Removing the destination first would destroy a file copied onto itself.
    struct stat dst;
    if (StatOf(to, dst) && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
    {
        ::close(in);
        return false;
    }
    struct stat link;
    // lstat looks at the link itself, so a symbolic link at the destination, even a dangling one,
    // is removed and not written through. A folder there makes unlink fail, and the copy with it.
    if (::lstat(to.c_str(), &link) == 0 && ::unlink(to.c_str()) != 0)
    {
        ::close(in);
        return false;
    }
    // O_EXCL makes this fail if something has taken the name since the unlink. Mode 0600 keeps the
    // contents to the owner until fchmod sets the final bits.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
    {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    while (ok)
    {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0)
        {
            ok = false;
            break;
        }
        // write may take fewer bytes than it was given, so the loop goes on from done until the
        // whole piece is out.
        for (ssize_t done = 0; done < got;)
        {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            // Zero counts as a failure too, since done would not move and the loop would not end.
            if (put <= 0)
            {
                ok = false;
                break;
            }
            done += put;
        }
    }
    // Unlike the mode given to open, fchmod is not narrowed by the umask, so the permission bits
    // match the source's. The mask 0777 leaves out the set-user-ID, set-group-ID and sticky bits.
    ok = fchmod(out, src.st_mode & 0777) == 0 && ok;
    // Some file systems report a failed write only on close, so its result counts.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// Copies what from holds into the folder to, which the caller has already made. The first failure
// ends the whole copy, and what was copied until then stays.
bool CopyTree(const std::string& from, const std::string& to, FolderSet& onWalk)
{
    WalkStep step(onWalk, from);
    if (step.IsCycle())
        return false;
    return ForEachEntry(from,
                        [&](const std::string& name, const std::string& src, const struct stat& st)
                        {
                            const std::string dst = Join(to, name);
                            // The folder must exist before its contents go in. mkdir fails on an
                            // existing name, so a subfolder is not merged into one that is already
                            // there.
                            if (S_ISDIR(st.st_mode))
                                return ::mkdir(dst.c_str(), 0777) == 0 && CopyTree(src, dst, onWalk);
                            // Devices, FIFOs and sockets count as done without being copied;
                            // CopyOneFile would refuse them and so end the copy.
                            return !S_ISREG(st.st_mode) || CopyOneFile(src, dst);
                        });
}

// True when the folder to (not yet made) would be from itself or lie inside it.
bool IsSameOrInside(const std::string& from, const std::string& to)
{
    // realpath resolves links and "..", so two spellings of one place compare equal. The target
    // does not exist yet and cannot be resolved itself, so its parent is resolved and the name
    // joined on.
    char* source = ::realpath(from.c_str(), nullptr);
    if (!source)
        return false;
    std::string folder, name;
    SplitPath(to, folder, name);
    char* parent = ::realpath(folder.c_str(), nullptr);
    bool inside = false;
    if (parent)
    {
        const std::string target = Join(parent, name);
        const std::string root = source;
        // The added slash keeps neighbours apart: with root "/a/b", "/a/b/c" lies inside but
        // "/a/bc" does not. The root folder needs its own test, because "/" plus a slash would
        // match no path.
        inside = target == root || root == "/" || target.compare(0, root.size() + 1, root + "/") == 0;
    }
    free(parent);
    free(source);
    return inside;
}

// Adds the sizes of the files below folder; false when it cannot be opened.
bool SumSizes(const std::string& folder, uint64_t& total, FolderSet& onWalk)
{
    WalkStep step(onWalk, folder);
    // The folder is already being summed further up, so meeting it again adds nothing and is no
    // error.
    if (step.IsCycle())
        return true;
    return ForEachEntry(folder,
                        [&](const std::string&, const std::string& path, const struct stat& st)
                        {
                            // The answer of the inner call is dropped: a subfolder that cannot be
                            // opened adds nothing, and only the top folder decides between true
                            // and false.
                            if (S_ISDIR(st.st_mode))
                                SumSizes(path, total, onWalk);
                            else if (S_ISREG(st.st_mode))
                                total += static_cast<uint64_t>(st.st_size);
                            return true;
                        });
}

// Subfolders first (depth first), then the folder's own matching files.
void Search(const std::string& folder, const std::string& prefix, const std::string& pattern,
            FolderSet& onWalk, std::vector<std::string>& found)
{
    WalkStep step(onWalk, folder);
    if (step.IsCycle())
        return;
    // Held back until the subfolders have added theirs to found: with "a.txt" and "sub/b.txt" the
    // order is "sub/b.txt", then "a.txt".
    std::vector<std::string> files;
    ForEachEntry(folder,
                 [&](const std::string& name, const std::string& path, const struct stat& st)
                 {
                     if (!IsText(name))
                         return true;
                     if (S_ISDIR(st.st_mode))
                         Search(path, prefix + name + "/", pattern, onWalk, found);
                     else if (S_ISREG(st.st_mode) && Matches(pattern, name))
                         files.push_back(prefix + name);
                     return true;
                 });
    found.insert(found.end(), files.begin(), files.end());
}

wxString FormatTime(time_t when, const char* format)
{
    struct tm local;
    if (!localtime_r(&when, &local))
        return wxString();
    char text[64];
    // strftime answers 0 when the result does not fit, which gives an empty string.
    const size_t n = strftime(text, sizeof text, format, &local);
    return wxString::FromUTF8(text, n);
}

// Reads a file a piece at a time into a buffer that stays in the cache, for
// onPiece(piece, the size of a regular file or 0, last), which answers
// whether to read on. False when the file could not be read.
template <class OnPiece> bool ReadPieces(const std::string& path, OnPiece onPiece)
{
    FILE* file = OpenStreamToRead(path);
    if (!file)
        return false;
    struct stat st;
    size_t expected = 0;
    // Only a hint for reserving memory: the file may still grow or shrink while it is read, so the
    // loop below does not rely on it.
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        expected = static_cast<size_t>(st.st_size);
    constexpr size_t kPiece = size_t(256) << 10;
    // The thread's one buffer lives on between calls, so onPiece must neither keep the view after
    // it returns nor start another ReadPieces.
    static thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer.reset(new char[kPiece]);
    for (;;)
    {
        const size_t got = std::fread(buffer.get(), 1, kPiece, file);
        // A short read means the end or an error, which ferror tells apart afterwards. A file of
        // exactly 256 KiB gives one full piece and then an empty one marked as last.
        const bool last = got < kPiece;
        if (!onPiece(std::string_view(buffer.get(), got), expected, last) || last)
            break;
    }
    // Stopping early through onPiece is not a failure: the answer is still true unless reading
    // itself went wrong.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// The whole file; a regular file's buffer is reserved at its size, anything else grows as it comes.
bool ReadAll(const std::string& path, std::string& data)
{
    bool first = true;
    return ReadPieces(path,
                      [&](std::string_view piece, size_t expected, bool)
                      {
                          // exchange answers true once and stores false, so the space is reserved
                          // for the first piece only.
                          if (std::exchange(first, false))
                              kroReserve(data, data.size() + expected);
                          data.append(piece);
                          return true;
                      });
}

void SendEmpty(const FileSystem& fs, const char* name)
{
    kroVariant value = kroVariantNewObject();
    fs.SendEvent(name, wxString::FromUTF8(kroVariantStringify(value)));
    kroVariantFree(value);
}

// Wraps the value as the "result" member of an object, so strings and arrays travel under the same
// event name.
void SendResult(const FileSystem& fs, kroVariant result)
{
    kroVariant value = kroVariantNewObject();
    kroVariantObjectAdd(value, "result", result);
    fs.SendEvent("onResult", wxString::FromUTF8(kroVariantStringify(value)));
    kroVariantFree(value);
}
} // namespace

// Links are followed: a link to a regular file counts, a dangling one does not, and folders and
// devices answer false.
bool FileSystem::fileExists(const wxString& path)
{
    struct stat st;
    return StatOf(Utf8(path), st) && S_ISREG(st.st_mode);
}

bool FileSystem::folderExists(const wxString& path) { return IsFolder(Utf8(path)); }

// Given a symbolic link, unlink removes the link and leaves its target; a folder makes it fail.
bool FileSystem::deleteFile(const wxString& path) { return ::unlink(Utf8(path).c_str()) == 0; }

// Makes one level only: the parent must exist, and a name already taken is a failure.
bool FileSystem::makeFolder(const wxString& path) { return ::mkdir(Utf8(path).c_str(), 0777) == 0; }

// The working directory belongs to the whole process, so this changes what relative paths mean on
// other threads too.
bool FileSystem::setCurrentDir(const wxString& path) { return ::chdir(Utf8(path).c_str()) == 0; }

wxString FileSystem::getCurrentDir()
{
    // With a null buffer and size 0 the C library allocates as much as the path needs, so the
    // result has to be freed here.
    char* cwd = ::getcwd(nullptr, 0);
    wxString dir = cwd ? wxString::FromUTF8(cwd) : wxString();
    free(cwd);
    return dir + "/";
}

bool FileSystem::copyFile(const wxString& from, const wxString& to) { return CopyOneFile(Utf8(from), Utf8(to)); }

bool FileSystem::copyFolder(const wxString& from, const wxString& to)
{
    if (from.empty() || to.empty())
        return false;
    const std::string source = Utf8(removeTrailingFromFolder(from));
    const std::string target = Utf8(removeTrailingFromFolder(to));
    if (IsFolder(target))
        return false;
    // The copy would walk into itself without end.
    if (IsSameOrInside(source, target))
        return false;
    if (::mkdir(target.c_str(), 0777) != 0)
        return false;
    // The new target is put on the walk before the copy starts. If a link inside the source leads
    // to it, CopyTree takes it for a cycle and stops, where it would otherwise start copying its
    // own output.
    FolderSet onWalk;
    struct stat st;
    if (StatOf(target, st))
        onWalk.insert({st.st_dev, st.st_ino});
    return CopyTree(source, target, onWalk);
}

// Copies into a folder that already exists, whereas copyFolder insists on making a new one.
bool FileSystem::recurseFolderCopy(const wxString& from, const wxString& to)
{
    FolderSet onWalk;
    return CopyTree(Utf8(from), Utf8(to), onWalk);
}

// Folds repeated slashes as well: "/a//b/" becomes "/a/b" and "a/" becomes "a", while "/" stays
// "/".
wxString FileSystem::removeTrailingFromFolder(const wxString& path)
{
    wxString out = path.StartsWith("/") ? "/" : "";
    bool first = true;
    // The '\0' turns off wxSplit's escape character, so a backslash in a name stays as it is.
    for (const wxString& part : wxSplit(path, '/', '\0'))
    {
        if (part.empty())
            continue;
        if (!first)
            out += "/";
        out += part;
        first = false;
    }
    return out;
}

// cancelled is set to true only when the question is declined and is otherwise left alone, so the
// caller must give it a starting value. A mode other than "ask" or "noask" deletes nothing.
bool FileSystem::deleteFolder(const wxString& path, const wxString& mode, bool& cancelled)
{
    if (path.empty())
        return false;
    const wxString folder = removeTrailingFromFolder(path);
    if (mode != "ask" && mode != "noask")
        return false;
    if (mode == "ask")
    {
        const int answer = CallOnMainThread<int>(
            []
            {
                // Through the dialogs' runner, so an unattended run answers it too.
                kroDialogs::DialogRequest question;
                question.kind = kroDialogs::DialogRequest::Kind::Message;
                question.style = wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION;
                question.message = "Really delete folder?";
                return kroDialogs::RunDialog(question).button;
            },
            wxID_NO);
        // Anything but a clear yes counts as a cancel, and the folder stays.
        if (answer != wxID_YES)
        {
            cancelled = true;
            return false;
        }
    }
    return CocoaHelp::GetSingleton().DeleteFolder(folder);
}

wxString FileSystem::loadFile(const wxString& path) { return wxString::FromUTF8(loadFileUtf8(path)); }

namespace
{
// UTF-8 without a byte-order mark is the text as it stands. A first byte
// that may start a mark (EF, or 00 of UTF-32) goes the long way too.
bool MaybeMarked(std::string_view data)
{
    // The caller must rule out empty data first. UTF-16 marks need no test here: they begin with
    // FF or FE, which are not valid in UTF-8, so the validity check sends them to the conversion.
    const auto first = static_cast<unsigned char>(data[0]);
    return first == 0x00 || first == 0xEF;
}

// The long way: a byte-order mark chooses UTF-8, -16 or -32; else UTF-8, else Latin-1.
std::string Converted(const std::string& data)
{
    wxConvAuto conv(wxFONTENCODING_ISO8859_1);
    return wxString(data.data(), conv, data.size()).utf8_string();
}
} // namespace

std::string FileSystem::loadFileUtf8(const wxString& path)
{
    std::string data = kroJsonBuffer(); // kept memory: a big file faults no fresh pages
    // An unreadable file and an empty one give the same answer, an empty string.
    if (!ReadAll(Utf8(path), data) || data.empty())
        return std::string();
    if (!MaybeMarked(data) && kroUtf8Valid(data))
        return data;
    return Converted(data);
}

std::string FileSystem::loadFileJson(const wxString& path)
{
    // Checked and written as it is read; a text that is not UTF-8 as it
    // stands is read again whole and converted.
    const std::string file = Utf8(path);
    std::string json;
    // Made only when a first piece has arrived and may be plain UTF-8; it stays unset for an empty
    // file or one that may carry a mark.
    std::optional<kroJsonUtf8Writer> writer;
    bool utf8 = true;
    const bool read = ReadPieces(file,
                                 [&](std::string_view piece, size_t expected, bool last)
                                 {
                                     if (!writer)
                                     {
                                         if (piece.empty())
                                             return false;
                                         utf8 = !MaybeMarked(piece);
                                         if (!utf8)
                                             return false;
                                         // Escapes can make the JSON longer than the file, so an
                                         // eighth and 2 bytes more are asked for: a file of 8000
                                         // bytes asks for 9002.
                                         json = kroJsonBuffer(expected + expected / 8 + 2);
                                         writer.emplace(json);
                                     }
                                     utf8 = writer->Add(piece, last);
                                     // False ends the reading and, through utf8, leads to the
                                     // conversion below.
                                     return utf8;
                                 });
    if (read && writer && utf8)
        return json;
    // The answer for an unreadable or empty file is a JSON empty string. This also throws away
    // whatever the writer had produced before it met a bad byte.
    json = "\"\"";
    if (read && !utf8)
    {
        std::string data = kroJsonBuffer();
        if (ReadAll(file, data) && !data.empty())
        {
            const std::string text = Converted(data);
            json.clear();
            // The text ends at its first NUL; without one, find gives npos and substr keeps the
            // whole text.
            kroJsonAppendString(json, std::string_view(text).substr(0, text.find('\0')));
        }
        kroJsonBufferKeep(std::move(data));
    }
    return json;
}

bool FileSystem::WriteText(const wxString& path, std::string_view text, const char* mode)
{
    FILE* file = std::fopen(Utf8(path).c_str(), mode);
    if (!file)
        return false;
    // An empty view (JSON null's text) may have no data at all, which fwrite may not take.
    const bool written = text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool FileSystem::saveFile(const wxString& path, const wxString& text) { return saveFileUtf8(path, Utf8(text)); }

// "w+" creates the file or empties an existing one, so saving an empty text leaves an empty file.
bool FileSystem::saveFileUtf8(const wxString& path, std::string_view text) { return WriteText(path, text, "w+"); }

bool FileSystem::appendFile(const wxString& path, const wxString& text) { return WriteText(path, Utf8(text), "a+"); }

wxString FileSystem::loadFileHEX(const wxString& path)
{
    FILE* file = OpenStreamToRead(Utf8(path));
    if (!file)
        return wxString();
    struct stat st;
    std::string data;
    bool ok = fstat(fileno(file), &st) == 0;
    if (ok)
    {
        data.resize(static_cast<size_t>(st.st_size));
        // The read must deliver exactly the size fstat gave; a file that has shrunk in between
        // counts as unreadable.
        ok = std::fread(data.data(), 1, data.size(), file) == data.size();
    }
    std::fclose(file);
    if (!ok)
        return wxString();
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(data.size() * 2);
    for (unsigned char c : data)
    {
        // The high half comes first, so byte 0x4f gives "4" and then "f". The loop variable is
        // unsigned because a negative char would index before the table.
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return wxString::FromUTF8(hex);
}

bool FileSystem::saveFileHEX(const wxString& path, const wxString& hex)
{
    FILE* file = std::fopen(Utf8(path).c_str(), "wb");
    if (!file)
        return false;
    const std::string text = Utf8(hex);
    bool ok = true;
    auto put = [&](long value)
    {
        const unsigned char byte = static_cast<unsigned char>(value);
        return std::fputc(byte, file) != EOF;
    };
    if (text.find('|') == std::string::npos)
    {
        ok = hex.length() % 2 == 0;
        for (size_t i = 0; ok && i < text.size(); i += 2)
        {
            uint8_t byte = 0;
            ok = kroFileSystem::ReadHexPair(text, i, byte) && put(byte);
        }
    }
    else
    {
        std::vector<std::string> tokens;
        size_t pos = 0;
        while (true)
        {
            const size_t bar = text.find('|', pos);
            tokens.push_back(text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
            if (bar == std::string::npos)
                break;
            pos = bar + 1;
        }
        // One bar at the end is allowed: "65|66|" writes two bytes. An empty token elsewhere, as
        // in "65||66", is not a number and fails.
        if (tokens.back().empty())
            tokens.pop_back();
        for (size_t i = 0; ok && i < tokens.size(); ++i)
        {
            long value = 0;
            // Decimal goes first, so "10" is ten; "1f" is not decimal and is read as hexadecimal
            // 31. The range is tested before put, which would cut a larger value down to one byte.
            ok = (kroFileSystem::ReadWholeNumber(tokens[i], 10, value) ||
                  kroFileSystem::ReadWholeNumber(tokens[i], 16, value)) &&
                 value >= 0 && value <= 255 && put(value);
        }
    }
    return std::fclose(file) == 0 && ok;
}

// Zero stands for an empty file, for one that cannot be opened and for anything that is not a
// regular file.
uint64_t FileSystem::getFileSize(const wxString& path)
{
    const int fd = OpenToRead(Utf8(path));
    if (fd < 0)
        return 0;
    struct stat st;
    uint64_t size = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        size = static_cast<uint64_t>(st.st_size);
    ::close(fd);
    return size;
}

uint64_t FileSystem::getFolderSize(const wxString& path)
{
    const std::string folder = Utf8(path);
    uint64_t total = 0;
    FolderSet onWalk;
    if (!IsFolder(folder) || !SumSizes(folder, total, onWalk))
        total = 4294967295ULL;
    // Bytes become KiB, rounded down: 3000 bytes give 2. The failure value goes through the same
    // shift, so the caller sees 4194303.
    return total >> 10;
}

// Links to folders are listed as folders. Names that begin with a dot are kept, unlike in
// getFileList.
std::vector<wxString> FileSystem::getFolderList(const wxString& path)
{
    std::vector<wxString> out;
    ForEachEntry(Utf8(path),
                 [&](const std::string& name, const std::string&, const struct stat& st)
                 {
                     if (S_ISDIR(st.st_mode) && IsText(name))
                         out.push_back(wxString::FromUTF8(name));
                     return true;
                 });
    return out;
}

std::vector<wxString> FileSystem::getFileList(const wxString& folder, const wxString& pattern)
{
    std::string dir, mask;
    SplitPath(Join(Utf8(folder), Utf8(pattern)), dir, mask);
    if (mask.empty())
        mask = "*";
    std::vector<wxString> out;
    ForEachEntry(dir,
                 [&](const std::string& name, const std::string&, const struct stat& st)
                 {
                     if (name[0] != '.' && S_ISREG(st.st_mode) && Matches(mask, name))
                         out.push_back(wxString::FromUTF8(name));
                     return true;
                 });
    return out;
}

wxString FileSystem::findFile(const wxString& pathPattern)
{
    if (pathPattern.empty())
        return wxString();
    std::string folder, pattern;
    SplitPath(Utf8(pathPattern), folder, pattern);
    if (pattern.empty())
        pattern = "*";
    FolderSet onWalk;
    std::vector<std::string> found;
    Search(folder, "", pattern, onWalk, found);
    std::string joined;
    for (size_t i = 0; i < found.size(); ++i)
        joined += (i ? ";" : "") + found[i];
    return wxString::FromUTF8(joined);
}

wxString FileSystem::getFileDate(const wxString& path)
{
    struct stat st;
    if (!StatOf(Utf8(path), st))
        return wxString();
    // This is the time of the last status change, while getFileTime uses the last modification, so
    // the two may describe different moments.
    return FormatTime(st.st_ctime, "%Y-%m-%d");
}

wxString FileSystem::getFileTime(const wxString& path)
{
    struct stat st;
    // A missing file still gives a time: -1 is the second before the epoch, "23:59:59" in UTC.
    const time_t modified = StatOf(Utf8(path), st) ? st.st_mtime : static_cast<time_t>(-1);
    return FormatTime(modified, "%H:%M:%S");
}

wxString FileSystem::getFileType(const wxString& path) { return CocoaHelp::GetSingleton().GetFileType(path); }

// Files carry no creator codes here.
wxString FileSystem::getFileCreator(const wxString&) { return wxString(); }

wxString FileSystem::getAssociation(const wxString& extension)
{
    std::string ext = Utf8(extension);
    // ".txt" and "txt" ask for the same thing.
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    if (ext.empty())
        return wxString();
    gboolean uncertain = FALSE;
    // The type is guessed from an invented file name without contents, so no real file is needed.
    // A guess that GLib marks as uncertain counts as no association.
    gchar* type = g_content_type_guess(("file." + ext).c_str(), nullptr, 0, &uncertain);
    wxString answer;
    GAppInfo* app = type && !uncertain ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    if (app)
    {
        // The program's full path; else the desktop entry that names it.
        const char* exe = g_app_info_get_executable(app);
        // The executable may be a bare name or missing; the search gives its full path in newly
        // allocated memory, or null.
        gchar* program = exe && *exe ? g_find_program_in_path(exe) : nullptr;
        if (program)
            answer = wxString::FromUTF8(program);
        else if (G_IS_DESKTOP_APP_INFO(app))
            if (const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app)))
                answer = wxString::FromUTF8(file);
        // g_free accepts null, so a failed search needs no test. The strings borrowed from app are
        // valid only while it lives, so the answer is copied before the reference is given up.
        g_free(program);
        g_object_unref(app);
    }
    g_free(type);
    return answer;
}

void FileSystem::SendCompleteEvent() { SendEmpty(*this, "onComplete"); }

void FileSystem::SendIOErrorEvent() { SendEmpty(*this, "onIOError"); }

void FileSystem::SendCancelEvent() { SendEmpty(*this, "onCancel"); }

// An empty list still sends the event, with an empty array as its result.
void FileSystem::SendResultEventWithArray(const std::vector<wxString>& list)
{
    kroVariant array = kroVariantNewArray();
    for (const wxString& item : list)
        kroVariantArrayAdd(array, kroVariantNewString(item.utf8_str()));
    SendResult(*this, array);
}

// Uses the same event name as the array form, so a listener tells them apart by the type of
// "result".
void FileSystem::SendResultEventWithString(const wxString& text)
{
    SendResult(*this, kroVariantNewString(text.utf8_str()));
}
