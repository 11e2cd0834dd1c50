// A GTK module that holds a launcher's start (GTK_MODULES=.../this.so) for
// longer than a second start waits for an answer on the bus (3 s), as a slow
// disk does: the launcher has taken the bus name and the data folder and
// answers neither until its window's loop runs.
#include <unistd.h>

void gtk_module_init(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
  sleep(6);
}
