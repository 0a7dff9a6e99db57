// Built into each of our Linux modules, which carry their own copy of the C++
// runtime (tolvane_static_runtime in CMakeLists.txt). That copy sets a pool
// aside at load for exceptions thrown when memory runs out and never gives it
// back; a module that a host loads and unloads again and again gives it back
// itself at unload, after every other part of it has finished.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

__attribute__((destructor(101))) void GiveBackRuntimePool() { __gnu_cxx::__freeres(); }

}  // namespace
