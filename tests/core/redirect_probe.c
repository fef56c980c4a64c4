/* Stands for a plug-in: a library loaded at run time that does its own file calls. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int probe_write(const char* path, const char* text)
{
    FILE* f = fopen(path, "w");
    if (!f)
        return 0;
    fputs(text, f);
    fclose(f);
    return 1;
}

int probe_read(const char* path, char* out, int size)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    int n = (int)read(fd, out, (size_t)size - 1);
    close(fd);
    if (n < 0)
        return -1;
    out[n] = 0;
    return n;
}
