/*
 * Tries libraries by name until one opens and its functions bind, gathering a message for each
 * failure.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace corvale::platform {
namespace {

std::string last_load_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

void* SharedLibrary::find(const char* symbol) const { return dlsym(handle_, symbol); }

bool load_first_library(std::initializer_list<const char*> names,
                        const std::function<bool(const SharedLibrary&)>& bind,
                        std::vector<std::string>& errors) {
  for (const char* name : names) {
    // Clears an older error, so that the message read after a failed bind stems from this
    // library's look-ups.
    dlerror();
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      errors.push_back(last_load_error());
      continue;
    }
    // The SharedLibrary is only a view of the handle and closes nothing.
    if (bind(SharedLibrary(handle))) return true;
    errors.push_back(last_load_error());
    dlclose(handle);
  }
  return false;
}

}  // namespace corvale::platform
