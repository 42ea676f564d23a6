// Started by the launcher tests: writes who it runs as, where, with which environment and
// arguments to the file named by KV_RECORD (written under another name and renamed, so a reader
// sees it whole).
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv)
{
    const char* out = std::getenv("KV_RECORD");
    if (!out)
        return 2;
    // Descriptors above the standard three that came with the start.
    int inherited = 0;
    for (int fd = 3; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            ++inherited;
    const std::string partial = std::string(out) + ".partial";
    FILE* f = std::fopen(partial.c_str(), "w");
    if (!f)
        return 3;
    std::fprintf(f, "uid %u %u\n", static_cast<unsigned>(getuid()), static_cast<unsigned>(geteuid()));
    std::fprintf(f, "gid %u %u\n", static_cast<unsigned>(getgid()), static_cast<unsigned>(getegid()));
    std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
    getgroups(static_cast<int>(groups.size()), groups.data());
    std::fprintf(f, "groups");
    for (gid_t g : groups)
        std::fprintf(f, " %u", static_cast<unsigned>(g));
    std::fprintf(f, "\n");
    char cwd[4096] = {};
    std::fprintf(f, "cwd %s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    std::fprintf(f, "sid %d\n", getsid(0) == getpid() ? 1 : 0);
    std::fprintf(f, "inherited %d\n", inherited);
    for (char** e = environ; *e; ++e)
        std::fprintf(f, "env %s\n", *e);
    for (int i = 0; i < argc; ++i)
        std::fprintf(f, "arg %s\n", argv[i]);
    std::fclose(f);
    return std::rename(partial.c_str(), out) == 0 ? 0 : 4;
}
