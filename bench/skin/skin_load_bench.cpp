// Loading a generated skin of about 10 MB with 300 images, beside libxml2 parsing the same file
// and decoding its binary content alone. Each measurement runs in a child process of its own, so
// its peak memory is its own; times are the best of a few runs.
//   skin_load_bench [RUNS]
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "tools/mkskin/SkinPacker.h"

namespace {

// The generator and the checks in main share this count: ParseAndDecode must find this many typed
// elements, and LoadFromFile this many bitmaps and image lists together.
constexpr int kImages = 300;

// Builds a 32-bit BMP file in memory: a 14-byte file header, a 40-byte info header, then the
// pixels at offset 54. Four-byte pixels need no row padding. A 64 x 64 bitmap and a 128 x 32 strip
// both hold 4,096 pixels, so either comes to 16,384 + 54 = 16,438 bytes.
std::vector<unsigned char> Dib(int w, int h, unsigned seed)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(w * h * 4), offset = 54;
    std::vector<unsigned char> out(offset + bits, 0);
    // Copies byte by byte because offsets such as 2 and 54 + k are not aligned for a 32-bit store.
    // The fields come out in the host's byte order, which has to be little-endian for a BMP.
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, offset + bits);
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    // Planes and bits per pixel are 16-bit fields; their high bytes stay zero from the vector's
    // fill.
    out[26] = 1;
    out[28] = 32;
    // The seed shifts the whole pattern, so the images differ from one another; the OR sets the
    // top byte of each pixel to 0xFF.
    for (std::uint32_t k = 0; k < bits; k += 4)
        put32(offset + k, (seed * 2654435761u + k * 40503u) | 0xFF000000u);
    return out;
}

// 250 bitmaps of 64 x 64 and 50 image lists of four 32 x 32 cells, with dialogs and strings.
std::string GeneratedSkin()
{
    mkskin::Skin skin;
    for (int k = 0; k < kImages; ++k) {
        // Picks k = 5, 11, ... 299, which gives 50 lists. Id 1000 is therefore a plain bitmap and
        // 1005 a list, as the dialogs below use them. The loadAndUse measurement repeats this test
        // to choose its getter, so the two must change together.
        const bool list = k % 6 == 5;
        mkskin::Resource r {std::to_string(1000 + k), list ? Dib(128, 32, k) : Dib(64, 64, k), {}};
        if (list)
            r.attributes.emplace_back("count", "4");
        skin.bitmaps.push_back(std::move(r));
    }
    for (int d = 0; d < 40; ++d) {
        std::string dialog = "<dialog id='" + std::to_string(20000 + d) + "' class='CVSDialog' caption='Dialog "
            + std::to_string(d) + "' width='640' height='440' img_bkg='1000'><controls>";
        // 40 dialogs of 30 buttons give 1,200 control elements to parse. The buttons are 10 apart
        // and 26 high, so they overlap; no dialog is created here.
        for (int c = 0; c < 30; ++c)
            dialog += "<control class='CVSButton' id='" + std::to_string(100 + c) + "' left='10' top='"
                + std::to_string(10 * c) + "' width='96' height='26' img='1005' caption='Button " + std::to_string(c)
                + "' description='button " + std::to_string(c) + "'/>";
        skin.dialogs.push_back(dialog + "</controls></dialog>");
    }
    for (std::uint32_t s = 0; s < 2000; ++s)
        skin.strings.emplace_back(s, "The text of string " + std::to_string(s));
    for (int c = 0; c < 100; ++c)
        skin.colors.emplace_back("COLOR_" + std::to_string(c), std::to_string(c * 1000));
    return mkskin::Pack(skin);
}

struct Figures {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs `work` in a child `runs` times; the best time and the child's peak resident memory.
Figures InChild(int runs, const std::function<bool()>& work)
{
    // Carries one double, the best time, from child to parent. Nothing else the child changes in
    // memory reaches the parent.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        double best = 1e9;
        for (int r = 0; r < runs; ++r) {
            const auto start = std::chrono::steady_clock::now();
            if (!work())
                _exit(3);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        if (::write(pipeFds[1], &best, sizeof best) != sizeof best)
            _exit(4);
        // _exit skips the stdio flush. The child holds a copy of the parent's unwritten output,
        // which would otherwise be printed once more by each child.
        _exit(0);
    }
    ::close(pipeFds[1]);
    Figures f;
    // Waits until the child has written its time or ended. The parent has closed its own write
    // end, so a child that dies early gives end of file here instead of a hang.
    if (::read(pipeFds[0], &f.seconds, sizeof f.seconds) != sizeof f.seconds)
        f.seconds = -1;
    ::close(pipeFds[0]);
    int status = 0;
    // wait4 reports this child alone, where RUSAGE_CHILDREN would give the largest peak of all
    // children waited for so far.
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // This is the raw wait status: on Linux, exit code 3 (the work failed) shows as 768 and
        // code 4 (the pipe write failed) as 1024.
        std::fprintf(stderr, "skin_load_bench: a measurement failed (status %d)\n", status);
        std::exit(1);
    }
    // Linux gives ru_maxrss in KiB. It covers all the child's runs, and also the pages taken over
    // from the parent at the fork, which is why the results are compared with an idle child.
    f.peakKiB = usage.ru_maxrss;
    return f;
}

// Turns digit pairs into bytes: "4D" gives 4 << 4 | 13 = 77. An odd length or any other character,
// white space included, returns false, and out may then be partly filled. Empty text gives no
// bytes and true.
bool DecodeHex(const xmlChar* text, std::vector<unsigned char>& out)
{
    auto digit = [](int c) {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
                                    : -1;
    };
    const std::size_t n = std::strlen(reinterpret_cast<const char*>(text));
    if (n % 2)
        return false;
    out.resize(n / 2);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const int high = digit(text[2 * k]), low = digit(text[2 * k + 1]);
        if (high < 0 || low < 0)
            return false;
        out[k] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// libxml2 alone: the file read and parsed, every typed element's content decoded to bytes.
bool ParseAndDecode(const std::string& path, std::size_t* decoded)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(std::filesystem::file_size(path), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    // Holds every decoded blob until the return, so the peak includes them all beside the file
    // text and the tree.
    std::vector<std::vector<unsigned char>> blobs;
    // A std::function, because the lambda has to call itself by name. It loops over siblings and
    // recurses only into children, so the stack grows with the depth of the tree, not with its 300
    // images.
    std::function<void(xmlNode*)> walk = [&](xmlNode* node) {
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            // Returns an allocated copy, or null when the element has no such attribute. The copy
            // and the content below are both released with xmlFree.
            xmlChar* type = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>("dt"),
                reinterpret_cast<const xmlChar*>("urn:schemas-microsoft-com:datatypes"));
            if (type) {
                xmlChar* content = xmlNodeGetContent(node);
                std::vector<unsigned char> bytes;
                if (std::strcmp(reinterpret_cast<const char*>(type), "bin.hex") == 0) {
                    DecodeHex(content, bytes);
                } else {
                    const int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(content)));
                    // Room for 3 bytes per 4 characters, plus 3 spare: 8 characters reserve 9
                    // bytes and decode to 6. EVP_DecodeBlock counts padding as zero bytes, so a
                    // blob may end up to 2 bytes long, and its -1 on bad input becomes an empty
                    // blob.
                    bytes.resize(static_cast<std::size_t>(n / 4 * 3 + 3));
                    const int got = EVP_DecodeBlock(bytes.data(), content, n);
                    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
                }
                blobs.push_back(std::move(bytes));
                xmlFree(content);
                xmlFree(type);
            }
            walk(node->children);
        }
    };
    walk(xmlDocGetRootElement(doc));
    *decoded = blobs.size();
    // Freeing the tree falls inside the timed work, just as the CSkinScheme measurements include
    // destroying their scheme.
    xmlFreeDoc(doc);
    return true;
}

void Print(const char* what, const Figures& f, const Figures& idle)
{
    std::printf("%-44s %9.1f ms  peak %7.1f MiB (%+.1f MiB over an idle child)\n", what, f.seconds * 1e3,
        f.peakKiB / 1024.0, (f.peakKiB - idle.peakKiB) / 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so at least one run is timed.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char pattern[] = "/tmp/kvskinbench.XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::filesystem::path dir = pattern;
    const std::string path = (dir / "ui.xml").string();
    {
        // The scope frees the text before any fork. With malloc_trim after it, the children do not
        // start with those megabytes resident.
        const std::string text = GeneratedSkin();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its size is read.
        std::ofstream(path, std::ios::binary) << text;
    }
    ::malloc_trim(0);
    std::printf("skin file: %.1f MB, %d images, %d runs each\n", std::filesystem::file_size(path) / 1e6, kImages, runs);

    const Figures idle = InChild(1, [] { return true; });
    std::size_t decoded = 0;
    // The child sets its own copy of decoded, so the count has to be checked inside the work; the
    // parent's stays 0.
    const Figures parse = InChild(runs, [&] { return ParseAndDecode(path, &decoded) && decoded == kImages; });
    const Figures load = InChild(runs, [&] {
        CSkinScheme scheme;
        return scheme.LoadFromFile(path) == S_OK && scheme.ImageCount() + scheme.ImageListCount() == kImages;
    });
    const Figures loadAndUse = InChild(runs, [&] {
        CSkinScheme scheme;
        if (scheme.LoadFromFile(path) != S_OK)
            return false;
        for (int k = 0; k < kImages; ++k) {
            // Passes the number itself in the pointer, the Win32 way of naming a resource by
            // integer id.
            LPCSTR id = reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(1000 + k));
            if (k % 6 == 5 ? scheme.LoadCImageList(id) == nullptr : scheme.GetImageBitmap(id) == nullptr)
                return false;
        }
        return true;
    });
    const Figures onDemand = InChild(runs, [&] {
        CSkinScheme scheme;
        // Set before the load, so that LoadFromFile already runs with the option on.
        scheme.SetOnDemandOption(true);
        return scheme.LoadFromFile(path) == S_OK && scheme.BuildBitmapIndex(path);
    });

    Print("libxml2 parse + decode (baseline)", parse, idle);
    Print("LoadFromFile", load, idle);
    Print("LoadFromFile + first use of all 300 images", loadAndUse, idle);
    Print("LoadFromFile + on-demand bitmap index", onDemand, idle);
    // Memory is compared net of the idle child: 30 MiB over idle against 20 gives 1.50x. The floor
    // of 1 KiB keeps the divisor above zero.
    std::printf("load / baseline: time %.2fx (goal 1.5x), peak memory %.2fx\n", load.seconds / parse.seconds,
        static_cast<double>(load.peakKiB - idle.peakKiB)
            / static_cast<double>(std::max(1L, parse.peakKiB - idle.peakKiB)));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
