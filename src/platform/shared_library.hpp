#pragma once

// Libraries the program can run without, loaded at run time rather than linked.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvale::platform {

// A loaded library's functions by name.
class SharedLibrary {
 public:
  explicit SharedLibrary(void* handle) : handle_(handle) {}

  // Sets fn to the function, or to null when the library has none of that name.
  template <class F>
  bool resolve(const char* symbol, F& fn) const {
    fn = reinterpret_cast<F>(find(symbol));
    return fn != nullptr;
  }

 private:
  void* find(const char* symbol) const;
  void* handle_;
};

// Loads the first of the libraries, in order, for which bind finds every function it needs, and
// keeps that one loaded for the life of the process; the others are closed again. False when
// none loads; each failure's message is then in errors.
bool load_first_library(std::initializer_list<const char*> names,
                        const std::function<bool(const SharedLibrary&)>& bind,
                        std::vector<std::string>& errors);

}  // namespace corvale::platform
