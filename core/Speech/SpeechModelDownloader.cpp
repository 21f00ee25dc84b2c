/*
 * Brings a speech model's files from the hub into the local models folder and checks each fetched
 * file before it takes its final name. `download` clears leftovers, collects the wanted files of
 * every source through `list`, writes the file list, and then calls `fetch` for those whose size
 * on disk differs from the listed one. `HubListing` reads the hub's JSON pages and the link to the
 * next page. Transport and file errors are turned into SpeechModelError along the way, and
 * progress is counted in bytes over the whole model, not per file.
 */
#include "Speech/SpeechModelDownloader.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "Archive/Sha256File.h"
#include "Base/Log.h"
#include "Files/Atomic.h"
#include "Files/FolderListing.h"
#include "HTTP/TransportError.h"
#include "HTTP/URL.h"
#include "JSON/In.h"
#include "Speech/SpeechModelError.h"

namespace ruvel {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Every piece between "/" percent-encoded on its own, so a "?" or "#" in a
// listed name stays part of the path.
std::string encodedPath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : path) {
        // Without the cast a byte above 127 could be negative and index outside `hex`. A space
        // (0x20) becomes "%20", and a two-byte UTF-8 letter such as C3 A9 becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Pieces of a relative path, or none when one is empty, "." or "..".
bool isPlainRelativePath(std::string_view path) {
    // An empty path, a leading or trailing "/" and a doubled "/" each produce an empty piece and
    // are refused: "a//b" gives "a", then "". Together with the ".." test this keeps a listed name
    // below the folder it is joined to.
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('/', start);
        const auto piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool isSHA256(const std::string& text) {
    // Upper-case digits are refused too, since `fetch` compares the checksum as text.
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// What a download killed half-way leaves: its ".part" files, the transport's
// temporaries beside them and the temporary of a file list's write.
bool isDownloadLeftover(std::string_view name) { return name.ends_with(".part") || Atomic::isTemporaryName(name); }

// Removes every download leftover in the models folder, its subfolders
// included (links not followed), at most `maxDepth` folders deep and
// `maxFolders` folders in all. Only the downloader writes there.
std::size_t removeDownloadLeftovers(const std::filesystem::path& root) {
    constexpr int maxDepth = 8;
    constexpr std::size_t maxFolders = 10'000;
    std::vector<std::pair<std::filesystem::path, int>> folders{{root, 0}};
    std::size_t removed = 0;
    // Takes the last folder added first. The root has depth 0, so a folder at depth 8 is still
    // cleaned but its subfolders are not queued.
    for (std::size_t visited = 0; !folders.empty() && visited < maxFolders; ++visited) {
        auto [folder, depth] = std::move(folders.back());
        folders.pop_back();
        removed += removeFilesNamed(folder, isDownloadLeftover);
        if (depth == maxDepth) continue;
        for (const std::string& name : listNames(folder)) {
            std::error_code error;
            const auto child = folder / name;
            // `symlink_status` describes the link itself, so a linked folder is not entered and a
            // link back to a parent cannot cause a loop. An entry that cannot be examined is
            // skipped.
            if (std::filesystem::symlink_status(child, error).type() == std::filesystem::file_type::directory) {
                folders.emplace_back(child, depth + 1);
            }
        }
    }
    return removed;
}

}  // namespace

double SpeechModelDownload::fraction() const {
    // Avoids dividing by zero before the sizes are known or when every file is empty.
    if (total == 0) return 0;
    return std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
}

std::map<std::string, HubFile> HubListing::files(std::string_view body) {
    try {
        const json::In root = json::In::parse(body);
        std::map<std::string, HubFile> files;
        for (const json::In& entry : root.array()) {
            const std::string type = entry["type"].string();
            std::string path = entry["path"].string();
            if (type != "file") continue;
            HubFile file;
            // For an entry with `lfs`, size and checksum both come from that object. Other entries
            // carry no checksum, so `fetch` can check them by size only.
            if (auto lfs = entry.optional("lfs")) {
                file.size = (*lfs)["size"].uint64();
                if (auto oid = lfs->decodeIfPresent<std::string>("oid")) file.sha256 = std::move(oid);
            } else if (auto size = entry.decodeIfPresent<std::uint64_t>("size")) {
                file.size = *size;
            }
            // If a path is listed twice, the later entry wins; `list` merges its pages by the same
            // rule.
            files.insert_or_assign(std::move(path), std::move(file));
        }
        return files;
    } catch (const Error&) {
        // A parse error or a field of the wrong kind rejects the whole page, so no partly read
        // listing is used.
        throw SpeechModelError::unexpectedListing();
    }
}

std::optional<std::string> HubListing::nextPage(const HTTPResponse& response) {
    // <url>; rel="next", <url>; rel="prev"
    if (auto link = response.headers.value("Link")) {
        const std::string& value = *link;
        std::size_t at = 0;
        while ((at = value.find('<', at)) != std::string::npos) {
            const auto close = value.find('>', at);
            if (close == std::string::npos) break;
            const auto next = value.find('<', close);
            // The parameters of one link run from its ">" to the next "<" or the end of the text.
            // With `<A>; rel="prev", <B>; rel="next"` the first round sees only "prev", moves on
            // from A's ">", and the second round returns B.
            const std::string_view params =
                std::string_view(value).substr(close, next == std::string::npos ? std::string::npos : next - close);
            if (params.find("rel=\"next\"") != std::string_view::npos ||
                params.find("rel=next") != std::string_view::npos) {
                return value.substr(at + 1, close - at - 1);
            }
            at = close;
        }
    }
    return std::nullopt;
}

HTTPResponse SpeechModelDownloader::send(const std::string& url, std::stop_token stop) {
    HTTPResponse response;
    try {
        response = transport_->send({"GET", url}, std::move(stop));
    } catch (const TransportError& error) {
        throw SpeechModelError::network(error.message());
    }
    // Callers therefore receive successful answers only and can parse the body directly.
    if (!response.isSuccess()) throw SpeechModelError::status(response.status);
    return response;
}

std::map<std::string, HubFile> SpeechModelDownloader::list(const SpeechModelSource& source, std::stop_token stop) {
    std::string path = "/api/models/" + encodedPath(source.repo) + "/tree/main";
    if (!source.folder.empty()) path += "/" + encodedPath(source.folder);
    path += "?recursive=true";
    auto first = URL::parse(hub_ + path);
    if (!first) throw SpeechModelError::unexpectedListing();

    std::map<std::string, HubFile> files;
    std::string url = first->text();
    for (int page = 0;; ++page) {
        // Tested before the request, so at most `maxListingPages` pages are read, and a chain of
        // links that never ends becomes an error. A last page within the limit returns below.
        if (page == maxListingPages) throw SpeechModelError::unexpectedListing();
        const HTTPResponse response = send(url, stop);
        for (auto& [name, file] : HubListing::files(response.body)) files.insert_or_assign(name, std::move(file));
        auto next = HubListing::nextPage(response);
        if (!next) return files;
        // Further pages come from the hub itself, never from elsewhere.
        auto nextURL = URL::parse(*next);
        if (!nextURL || nextURL->origin() != first->origin()) throw SpeechModelError::unexpectedListing();
        url = nextURL->text();
    }
}

void SpeechModelDownloader::fetch(const Entry& entry, const DownloadProgress& progress, std::stop_token stop) {
    auto url = URL::parse(hub_ + "/" + encodedPath(entry.repo) + "/resolve/main/" + encodedPath(entry.remote));
    if (!url) throw SpeechModelError::unexpectedListing();
    const auto destination = folder_.url(entry.local);
    auto part = destination;
    // `+=` extends the file name itself, giving "x.bin.part" beside "x.bin", where `/=` would add
    // a path level. Staying in the same folder lets the final rename work without copying.
    part += ".part";

    try {
        createFolders(destination.parent_path());
    } catch (const Error&) {
        throw SpeechModelError::io("cannot create a model folder");
    }

    // Removes the partial file on every way out, exceptions and cancellation included. After a
    // successful rename nothing is left under that name, and the removal does nothing.
    struct PartCleanup {
        std::filesystem::path file;
        ~PartCleanup() { removeQuietly(file); }
    } cleanup{part};

    // Hashed beside the transfer, so a large file is neither read a second time nor slowed down;
    // counted there too, so a body longer than listed ends as soon as it passes the listed size.
    ThreadedSha256 sum;
    std::uint64_t received = 0;
    const DownloadObserver observe = [&](std::string_view piece) {
        received += piece.size();
        // With 100 bytes listed, pieces of 60 and 50 bring the count to 110 and end the transfer
        // at the second piece, before it is hashed.
        if (received > entry.file.size) throw SpeechModelError::sizeMismatch();
        if (entry.file.sha256) sum.update(piece);
    };
    HTTPResponse response;
    try {
        response = transport_->download({"GET", url->text()}, part, progress, observe, std::move(stop));
    } catch (const TransportError& error) {
        throw SpeechModelError::network(error.message());
    } catch (const LongerThanDeclared&) {
        throw SpeechModelError::sizeMismatch();
    }
    // The status is judged before the size, so a short error body is reported as its HTTP status
    // and not as a wrong size.
    if (!response.isSuccess()) throw SpeechModelError::status(response.status);
    // The observer catches only bodies that are too long; this catches those that are too short,
    // and it is the last check for a file without a checksum.
    if (SpeechModelFolder::fileSize(part) != entry.file.size) throw SpeechModelError::sizeMismatch();
    if (entry.file.sha256 && sum.finish() != *entry.file.sha256) throw SpeechModelError::checksumMismatch();
    // The previous file is removed only now, after the new one has passed its checks, so a failed
    // transfer leaves it in place.
    removeQuietly(destination);
    std::error_code error;
    std::filesystem::rename(part, destination, error);
    if (error) throw SpeechModelError::io("cannot move a downloaded file in place");
}

SpeechModelFiles::State SpeechModelDownloader::download(std::string_view modelID, const Progress& progress,
                                                        std::stop_token stop) {
    auto layout = SpeechModelLayout::make(modelID);
    if (!layout) throw SpeechModelError::unknownModel();
    return download(*layout, progress, std::move(stop));
}

SpeechModelFiles::State SpeechModelDownloader::download(const SpeechModelLayout& layout, const Progress& progress,
                                                        std::stop_token stop) {
    // Checked before the cleanup and the first request, so a malformed hub address changes nothing
    // on disk.
    auto hubURL = URL::parse(hub_);
    if (!hubURL || !hubURL->isHTTP()) throw SpeechModelError::network("invalid hub URL");
    // One download at a time (the coordinator's rule): whatever one killed half-way left is no one's now.
    if (const std::size_t removed = removeDownloadLeftovers(folder_.root()); removed > 0) {
        Log::speech.info("speech model %{public}s: removed %{public}ld files left by an interrupted download",
                         layout.modelID, static_cast<long>(removed));
    }

    std::vector<Entry> entries;
    for (const auto& source : layout.sources) {
        // The closing "/" keeps similar folder names apart: for folder "a", "a/b.bin" is taken as
        // "b.bin", while "ab/c.bin" does not match.
        const std::string prefix = source.folder.empty() ? std::string() : source.folder + "/";
        // Paths are unique keys of the listing, so each one counted is a different name, and
        // comparing the count with the size of `only` is enough to notice a missing one: two of
        // three wanted files fail.
        std::size_t taken = 0;
        for (auto& [path, file] : list(source, stop)) {
            if (!path.starts_with(prefix)) continue;
            const std::string relative = path.substr(prefix.size());
            if (!isPlainRelativePath(relative)) continue;
            if (source.only && !source.only->contains(relative)) continue;
            // A listed checksum that is no SHA-256 cannot protect the engine.
            if (file.sha256 && !isSHA256(*file.sha256)) throw SpeechModelError::unexpectedListing();
            // The local name hangs under `source.local`, while `path` stays as the hub lists it,
            // because `fetch` needs it for the address.
            entries.push_back({source.local + "/" + relative, path, source.repo, file});
            ++taken;
        }
        // A missing name ends here, never with a silent substitute.
        if (taken == 0 || (source.only && taken < source.only->size())) {
            throw SpeechModelError::unexpectedListing();
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.local < b.local; });

    SpeechModelFileList list{layout.modelID, {}};
    for (const auto& entry : entries)
        list.files.try_emplace(entry.local, SpeechModelFileList::File{entry.file.size, entry.file.sha256});
    // Written before the first transfer, so the list is already on disk if a later file fails or
    // the download is cancelled.
    try {
        Atomic::write(list.encode(), folder_.url(layout.listFile()));
    } catch (const Error&) {
        throw SpeechModelError::io("cannot write the model's file list");
    }

    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::vector<const Entry*> toFetch;
    for (const auto& entry : entries) {
        total += entry.file.size;
        // A file that already has the listed size counts as done and is not hashed again, so an
        // interrupted download goes on with the files still missing. With sizes 100, 200 and 300
        // and the first present, progress starts at 100 of 600.
        if (SpeechModelFolder::fileSize(folder_.url(entry.local)) == entry.file.size) {
            done += entry.file.size;
        } else {
            toFetch.push_back(&entry);
        }
    }
    Log::speech.info("speech model %{public}s: %{public}ld files, %{public}ld to download, %{public}llu bytes",
                     layout.modelID, static_cast<long>(entries.size()), static_cast<long>(toFetch.size()),
                     static_cast<unsigned long long>(total));
    if (progress) progress({done, total});

    for (const Entry* entry : toFetch) {
        // Gives a stop between two files its effect before another request is made.
        if (stop.stop_requested()) throw Cancelled();
        const std::uint64_t before = done;
        const std::uint64_t size = entry->file.size;
        fetch(
            *entry,
            [&progress, before, size, total](std::int64_t received) {
                if (!progress) return;
                // Clamps the transport's count to between 0 and the file's size, so progress never
                // runs into the next file's share: with 100 done before and a size of 200, a count
                // of 250 is reported as 300.
                const auto bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(received, 0));
                progress({before + std::min(bytes, size), total});
            },
            stop);
        // `fetch` returns only when the file has exactly the listed size, so after the last one
        // `done` equals `total`.
        done += size;
        if (progress) progress({done, total});
    }
    return folder_.state(layout);
}

}  // namespace ruvel
