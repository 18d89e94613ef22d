// The static command line loads no modules. ICU holds a loader for plugins that its build leaves
// disabled; its one call of dlopen is given this refusal rather than glibc's, which would need
// glibc's own shared libraries at run time.
extern "C" void* __wrap_dlopen(const char* /*file*/, int /*mode*/) {
  return nullptr;
}
