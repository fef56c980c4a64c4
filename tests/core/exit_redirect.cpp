// A program whose exit handler opens a redirected path after main has
// returned, when the statics of the runtime are being destroyed. Freed memory
// is overwritten, so redirection rules read from it no longer match.
#include "cocoahelper.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KRO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KRO_SANITIZED 1
#endif
#endif
#ifdef KRO_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
char g_late[4096]; // the path to open at exit

void OpenLate()
{
    // Through the exported wrapper, as another library's exit handler would.
    int fd = open(g_late, O_CREAT | O_WRONLY, 0600);
    if (fd >= 0)
        close(fd);
    std::printf("opened %d\n", fd >= 0);
}

// Registered before any library starts (and opens a file, which makes the
// helper), so it runs after everything the libraries and the runtime leave
// to exit.
void RegisterFirst() { std::atexit(OpenLate); }
__attribute__((section(".preinit_array"), used)) void (*const g_first)() = RegisterFirst;
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strlen(argv[1]) >= sizeof g_late)
        return 2;
    std::strcpy(g_late, argv[1]);
    CocoaHelper& helper = CocoaHelper::GetSingleton();
    helper.SetPluginPath("/opt/plug/Flash Player.plugin");
    helper.InitHooking();
#ifdef KRO_SANITIZED
    // A report through the sanitizer's own writer, to its log_path.
    if (std::getenv("EXIT_REDIRECT_REPORT"))
        __sanitizer_print_stack_trace();
#endif
    return 0;
}
