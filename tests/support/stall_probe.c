/* Main-loop stall probe, preloaded into a program under test:

     LD_PRELOAD=libcorvale_stall_probe.so CORVALE_STALL_PROBE_OUT=/tmp/stall corvale-desktop

   A thread of its own posts a tiny callback to the default GLib main context every 2 ms (each
   one only after the one before has run) and keeps the longest time from posting to running.
   Counting starts when the first callback runs, so the time before the main loop starts is
   no stall. A callback still waiting counts with the time it has waited so far, so a hung loop
   shows too.

   Output: every 50 ms the file named by CORVALE_STALL_PROBE_OUT is rewritten in place with one
   line, the longest stall so far in microseconds ("1234\n"). The probe writes it while the
   program runs because the program may end with _exit, which runs no destructors.

   Reset: remove the file. The probe notices the removal, starts over from 0 (a callback that
   was waiting counts only from the reset) and creates the file again. So a reader removes the
   file, waits until it exists and is not empty, and everything it reads from then on was
   measured after the removal. An empty file is being written: read again.

   The variable is taken out of the environment at load, so the program's child processes
   (which inherit LD_PRELOAD) load the library but probe nothing. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define POST_INTERVAL_US 2000
#define WRITE_INTERVAL_US 50000

static GMutex lock;
static gboolean started; /* the first callback has run */
static gboolean pending; /* a callback is posted and has not run */
static gint64 posted_at; /* when the pending callback was posted, or the reset if later */
static gint64 longest;   /* microseconds */
static char* out_path;
static int out_fd = -1;

static gboolean on_probe(gpointer data) {
  (void)data;
  const gint64 now = g_get_monotonic_time();
  g_mutex_lock(&lock);
  if (started && now - posted_at > longest) longest = now - posted_at;
  started = TRUE;
  pending = FALSE;
  g_mutex_unlock(&lock);
  return G_SOURCE_REMOVE;
}

static void post_probe(void) {
  GSource* source = g_idle_source_new();
  /* The priority of work handed to the main thread, so the wait is what such work sees. */
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, on_probe, NULL, NULL);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

static void open_output(void) { out_fd = open(out_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644); }

/* Removal of the file is the reset request. */
static void write_output(gint64 now) {
  struct stat st;
  if (out_fd >= 0 && fstat(out_fd, &st) == 0 && st.st_nlink == 0) {
    g_mutex_lock(&lock);
    longest = 0;
    if (pending && posted_at < now) posted_at = now;
    g_mutex_unlock(&lock);
    close(out_fd);
    out_fd = -1;
  }
  if (out_fd < 0) open_output();
  if (out_fd < 0) return;
  g_mutex_lock(&lock);
  gint64 value = longest;
  if (started && pending && now - posted_at > value) value = now - posted_at;
  g_mutex_unlock(&lock);
  char line[32];
  const int n = snprintf(line, sizeof line, "%" G_GINT64_FORMAT "\n", value);
  if (pwrite(out_fd, line, (size_t)n, 0) == n) {
    if (ftruncate(out_fd, n) != 0) return;
  }
}

static void* probe_thread(void* arg) {
  (void)arg;
  pthread_setname_np(pthread_self(), "stall-probe");
  gint64 next_write = 0;
  for (;;) {
    g_usleep(POST_INTERVAL_US);
    const gint64 now = g_get_monotonic_time();
    g_mutex_lock(&lock);
    const gboolean post = !pending;
    if (post) {
      pending = TRUE;
      posted_at = now;
    }
    g_mutex_unlock(&lock);
    if (post) post_probe();
    if (now >= next_write) {
      write_output(now);
      next_write = now + WRITE_INTERVAL_US;
    }
  }
  return NULL;
}

__attribute__((constructor)) static void start_probe(void) {
  const char* path = getenv("CORVALE_STALL_PROBE_OUT");
  if (path == NULL || path[0] == '\0') return;
  out_path = strdup(path);
  unsetenv("CORVALE_STALL_PROBE_OUT");
  if (out_path == NULL) return;
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (pthread_create(&thread, &attr, probe_thread, NULL) != 0) {
    fprintf(stderr, "stall probe: cannot start its thread: %s\n", strerror(errno));
  }
  pthread_attr_destroy(&attr);
}
