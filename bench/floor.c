/* The floor of the shell's stack: a bare GTK 3 + WebKitGTK 4.1 program that does the shell's job
   with nothing else, so that benchmarks can measure the shell against it in the same run.

     corvale-floor PAGE_DIR PHOTOS_URL VIEWER_URL MESSAGING_URL [TRUSTED_CERT]

   It shows the built sidebar page from PAGE_DIR in one window, answers the page's commands
   through a main-world message handler with reply (agent_status asks the agent at
   127.0.0.1:8765 as the shell does; open_module lays one web view per module over the content
   area) and answers every message of a module page at once with a tiny JSON text. No bridge
   world, no access check, no tray, no desktop services. */

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* Module views start at this x; the sidebar's own view fills the whole window and lies beneath
   them. */
#define SIDEBAR_WIDTH 220
#define MODULES 3

/* Position i pairs with module_urls[i] and module_views[i], so this order must match the arguments
   read in main: argv[2] is the photos address, argv[4] the messaging one. */
static const char* const kModuleIds[MODULES] = {"photos", "viewer", "messaging"};

/* The page's interface, reduced to what the sidebar calls. */
static const char kShim[] =
    "(() => {"
    "  const handler = window.webkit.messageHandlers.floor;"
    "  const invoke = (cmd, args = {}) =>"
    "    handler.postMessage(JSON.stringify({ cmd, args })).then((text) => JSON.parse(text));"
    "  const listen = (event) => invoke('listen', { event }).then(() => () => {});"
    "  window.__CORVALE__ = { core: { invoke }, event: { listen } };"
    "})();";

static const char kTinyAnswer[] = "{\"ok\":true,\"value\":null}";

/* Points into argv, as the entries of module_urls do, so neither is ever freed. */
static char* page_dir;
static const char* module_urls[MODULES];
static GtkOverlay* overlay;
/* An entry is NULL until open_module first needs it; from then on the view is kept and merely
   hidden or shown, so its page stays loaded. */
static WebKitWebView* module_views[MODULES];

/* The page receives the text as a JavaScript string. For the sidebar it must be valid JSON,
   because the shim runs JSON.parse on it: the text null becomes the value null, while an empty
   text would reject the page's promise. */
static void reply_text(WebKitScriptMessageReply* reply, JSCContext* context, const char* text) {
  JSCValue* value = jsc_value_new_string(context, text);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

/* --- the sidebar page's files --- */

static const char* content_type(const char* path) {
  /* The type matters most for scripts: a browser refuses to run a module script that is not served
     with a JavaScript type. */
  if (g_str_has_suffix(path, ".html")) return "text/html";
  if (g_str_has_suffix(path, ".js")) return "text/javascript";
  if (g_str_has_suffix(path, ".css")) return "text/css";
  if (g_str_has_suffix(path, ".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

/* Answers floor: requests from page_dir: the path /app.js is read from PAGE_DIR/app.js. Each
   request is finished exactly once, with an error or with a response. */
static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == NULL || strcmp(path, "/") == 0 || strcmp(path, "") == 0) path = "/index.html";
  char* file = g_build_filename(page_dir, path, NULL);
  char* body = NULL;
  gsize size = 0;
  /* The test for two dots comes first, so such a path never reaches the disk. In both failing
     cases body is NULL and only the file name is left to free. */
  if (strstr(path, "..") != NULL || !g_file_get_contents(file, &body, &size, NULL)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  /* The stream takes over body and calls g_free on it when it goes, so body must not be freed
     here. */
  GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
  webkit_uri_scheme_response_set_content_type(response, content_type(path));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type(path));
  /* The response takes ownership of headers, which is why they are not released below as response
     and stream are. */
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(file);
}

/* --- agent_status: two requests to the agent, off the main thread --- */

static char* agent_body(const char* path) {
  /* Blocks while connecting, writing and reading, with a socket timeout of 3 seconds, so it must
     stay off the main thread; probe_agent calls it from a task thread. Returns a string for the
     caller to free, or NULL when there is no connection or no header end in the answer. */
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 3);
  GSocketConnection* connection =
      g_socket_client_connect_to_host(client, "127.0.0.1", 8765, NULL, NULL);
  g_object_unref(client);
  if (connection == NULL) return NULL;
  /* With HTTP/1.0 and no keep-alive the server closes the connection after its answer, and that
     end of stream is what stops the read loop below. */
  char* request = g_strdup_printf("GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", path);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  GString* answer = g_string_new(NULL);
  if (g_output_stream_write_all(out, request, strlen(request), NULL, NULL, NULL)) {
    char buffer[4096];
    gssize n;
    while ((n = g_input_stream_read(in, buffer, sizeof buffer, NULL, NULL)) > 0) {
      g_string_append_len(answer, buffer, n);
    }
  }
  g_free(request);
  g_object_unref(connection);
  const char* body = strstr(answer->str, "\r\n\r\n");
  /* Skips the four characters of the blank line: an answer of a status line, a blank line and {}
     yields {}. The copy is needed because answer is freed next. */
  char* result = body != NULL ? g_strdup(body + 4) : NULL;
  g_string_free(answer, TRUE);
  return result;
}

/* Carries one agent_status request from the main thread to the task thread and back. It owns a
   reference to reply and context and the two strings; on_agent_probed releases them all. */
struct StatusCall {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  char* stats;
  char* account;
};

static void probe_agent(GTask* task, gpointer source, gpointer data, GCancellable* cancel) {
  (void)source;
  (void)cancel;
  struct StatusCall* call = data;
  /* Only the two strings are written here; the WebKit and JavaScript objects in the call are left
     to the main thread. The second request is made only after the first brought a body, so an
     agent that is down costs one failed attempt. */
  call->stats = agent_body("/api/stats");
  if (call->stats != NULL) call->account = agent_body("/api/account/status");
  g_task_return_boolean(task, TRUE);
}

/* Runs in the main loop once the thread is done, because the task was created on the main thread;
   this makes it the place to use the JavaScript context and to reply. */
static void on_agent_probed(GObject* source, GAsyncResult* result, gpointer data) {
  (void)source;
  (void)result;
  struct StatusCall* call = data;
  char* text;
  if (call->stats == NULL) {
    text = g_strdup("{\"running\":false,\"total\":null,\"installed\":false,\"owner\":null}");
  } else {
    JSCValue* stats = jsc_value_new_from_json(call->context, call->stats);
    /* An answer that is not an object is treated as having no total, so the reply still says
       running, with a null total. */
    JSCValue* total = jsc_value_is_object(stats) ? jsc_value_object_get_property(stats, "total")
                                                 : jsc_value_new_null(call->context);
    /* Only a number is copied into the reply, so the text stays valid JSON: a total of 48213 is
       written as 48213, a string or a missing total as null. */
    char* total_text = jsc_value_is_number(total) ? jsc_value_to_json(total, 0) : g_strdup("null");
    text = g_strdup_printf("{\"running\":true,\"total\":%s,\"installed\":true,\"owner\":null}",
                           total_text);
    g_free(total_text);
    g_object_unref(total);
    g_object_unref(stats);
  }
  reply_text(call->reply, call->context, text);
  g_free(text);
  webkit_script_message_reply_unref(call->reply);
  g_object_unref(call->context);
  g_free(call->stats);
  g_free(call->account);
  g_free(call);
}

/* --- module views --- */

static gboolean on_get_child_position(GtkOverlay* self, GtkWidget* widget, GdkRectangle* rect,
                                      gpointer data) {
  (void)data;
  /* FALSE leaves the overlay's main child, the sidebar view, to the default placement. */
  if (widget == gtk_bin_get_child(GTK_BIN(self))) return FALSE;
  GtkAllocation all;
  gtk_widget_get_allocation(GTK_WIDGET(self), &all);
  rect->x = SIDEBAR_WIDTH;
  rect->y = 0;
  /* A 1280 by 820 overlay gives a module view x 220 and width 1060; a window narrower than the
     sidebar gives width 0 instead of a negative one. */
  rect->width = MAX(all.width - SIDEBAR_WIDTH, 0);
  rect->height = all.height;
  return TRUE;
}

static gboolean on_module_message(WebKitUserContentManager* manager, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  /* Replies without reading the message, so a module page's round trip holds no work of this
     program beyond the reply itself. */
  reply_text(reply, jsc_value_get_context(value), kTinyAnswer);
  return TRUE;
}

static WebKitWebView* new_view(WebKitUserContentManager* manager) {
  /* The content manager can be given only at construction, so each view gets its own here and
     keeps its own reference; callers drop theirs afterwards. */
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                      webkit_web_context_get_default(), "user-content-manager",
                                      manager, NULL));
}

static void open_module(int index) {
  /* Hides the other modules first, so that at most one module view is visible over the content
     area. */
  for (int i = 0; i < MODULES; ++i) {
    if (i != index && module_views[i] != NULL) gtk_widget_hide(GTK_WIDGET(module_views[i]));
  }
  if (module_views[index] == NULL) {
    /* Unlike the sidebar, a module page gets no shim script; it has to post to the floor handler
       directly. */
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);
    g_signal_connect(manager, "script-message-with-reply-received::floor",
                     G_CALLBACK(on_module_message), NULL);
    module_views[index] = new_view(manager);
    g_object_unref(manager);
    /* The overlay takes ownership of the new view, so module_views holds a plain pointer that is
       good while the window lives. */
    gtk_overlay_add_overlay(overlay, GTK_WIDGET(module_views[index]));
    webkit_web_view_load_uri(module_views[index], module_urls[index]);
  }
  /* Needed for a new view too: show_all in main ran before it existed, and a widget starts out
     hidden. */
  gtk_widget_show(GTK_WIDGET(module_views[index]));
  gtk_widget_grab_focus(GTK_WIDGET(module_views[index]));
}

/* --- the sidebar's commands --- */

static char* string_property(JSCValue* object, const char* name) {
  /* A missing property reads as undefined, which is not a string, so it gives NULL just as a
     number would. The caller frees the result; g_strcmp0 and g_free both accept the NULL. */
  JSCValue* value = jsc_value_object_get_property(object, name);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : NULL;
  g_object_unref(value);
  return text;
}

static gboolean on_sidebar_message(WebKitUserContentManager* manager, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  JSCContext* context = jsc_value_get_context(value);
  /* The shim posts a JSON text rather than an object, so the message is parsed here before cmd can
     be read. */
  char* text = jsc_value_to_string(value);
  JSCValue* message = jsc_value_new_from_json(context, text);
  g_free(text);
  char* cmd = jsc_value_is_object(message) ? string_property(message, "cmd") : NULL;
  if (g_strcmp0(cmd, "agent_status") == 0) {
    struct StatusCall* call = g_new0(struct StatusCall, 1);
    /* The answer comes after this handler has returned, so reply and context need references of
       their own until on_agent_probed drops them. */
    call->reply = webkit_script_message_reply_ref(reply);
    call->context = g_object_ref(context);
    GTask* task = g_task_new(NULL, NULL, on_agent_probed, call);
    /* No destroy function is given, because on_agent_probed frees the call; one here would free it
       twice. */
    g_task_set_task_data(task, call, NULL);
    g_task_run_in_thread(task, probe_agent);
    /* The running task holds its own reference, so this one can go at once. */
    g_object_unref(task);
  } else {
    if (g_strcmp0(cmd, "open_module") == 0 || g_strcmp0(cmd, "reload_module") == 0) {
      /* cmd matched a name, so message is known to be an object. A module that is absent or
         unknown matches no id, and the command then does nothing but reply. */
      JSCValue* args = jsc_value_object_get_property(message, "args");
      char* module = jsc_value_is_object(args) ? string_property(args, "module") : NULL;
      for (int i = 0; i < MODULES; ++i) {
        if (g_strcmp0(module, kModuleIds[i]) != 0) continue;
        /* Only open_module and reload_module get here, so the first letter tells them apart. */
        if (cmd[0] == 'o') {
          open_module(i);
        } else if (module_views[i] != NULL) {
          /* Loads the module's start address again, not the page it has moved to. A module that
             was never opened is left alone, since its first opening loads it anyway. */
          webkit_web_view_load_uri(module_views[i], module_urls[i]);
        }
      }
      g_free(module);
      g_object_unref(args);
    } else if (g_strcmp0(cmd, "hide_modules") == 0) {
      for (int i = 0; i < MODULES; ++i) {
        if (module_views[i] != NULL) gtk_widget_hide(GTK_WIDGET(module_views[i]));
      }
    }
    /* Every command but agent_status ends here, listen and unknown ones included, so the page's
       promise always settles; for listen the shim then hands out a function that does nothing. */
    reply_text(reply, context, "null");
  }
  g_free(cmd);
  g_object_unref(message);
  return TRUE;
}

/* Lets the module hosts use this certificate. It reads module_urls, so main must fill them first,
   and it runs before any module page loads. A file that cannot be read or an address that does not
   parse is passed over silently. */
static void trust_certificate(const char* file) {
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(file, NULL);
  if (certificate == NULL) return;
  for (int i = 0; i < MODULES; ++i) {
    GUri* uri = g_uri_parse(module_urls[i], G_URI_FLAGS_NONE, NULL);
    if (uri == NULL) continue;
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), certificate,
                                                      g_uri_get_host(uri));
    g_uri_unref(uri);
  }
  g_object_unref(certificate);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    g_printerr("usage: %s PAGE_DIR PHOTOS_URL VIEWER_URL MESSAGING_URL [TRUSTED_CERT]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  page_dir = argv[1];
  for (int i = 0; i < MODULES; ++i) module_urls[i] = argv[2 + i];

  WebKitWebContext* web_context = webkit_web_context_get_default();
  /* The scheme must be known to the context before the sidebar's address is loaded below. */
  webkit_web_context_register_uri_scheme(web_context, "floor", on_page_request, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  if (argc > 5) trust_certificate(argv[5]);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  overlay = GTK_OVERLAY(gtk_overlay_new());
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_get_child_position), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(overlay));

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitUserScript* shim =
      webkit_user_script_new(kShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(manager, shim);
  webkit_user_script_unref(shim);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);
  /* Connected before the view exists, so no message of the page can arrive unheard. */
  g_signal_connect(manager, "script-message-with-reply-received::floor",
                   G_CALLBACK(on_sidebar_message), NULL);
  WebKitWebView* view = new_view(manager);
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "floor://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
