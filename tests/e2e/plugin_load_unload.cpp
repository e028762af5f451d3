// Loading and unloading the plugin library runs only its registration: no
// instance is created (an instance assembles its program texts, tens of
// kilobytes of allocations) and no GL object is made, although a context is
// current and would let a careless initialiser succeed.
#include "GlTest.h"
#include "TestPaths.h"

#include <FFGL.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_bytes{0};
std::atomic<size_t> g_calls{0};

void* Allocate(size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_bytes += size;
        g_calls += 1;
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

// Replacing the global allocation functions here also serves the plugin
// library, whose C++ runtime resolves them to this executable's definitions.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

struct GlNames {
    GLuint texture = 0, buffer = 0, framebuffer = 0, vertexArray = 0, program = 0, query = 0;
};

// The next free name of each kind of GL object; names are handed out in
// increasing order, so anything made in between shows up as a gap.
GlNames NextNames() {
    GlNames n;
    glGenTextures(1, &n.texture);
    glGenBuffers(1, &n.buffer);
    glGenFramebuffers(1, &n.framebuffer);
    glGenVertexArrays(1, &n.vertexArray);
    glGenQueries(1, &n.query);
    n.program = glCreateProgram();
    return n;
}

class PluginLoadUnload : public GlTest {};

TEST_F(PluginLoadUnload, CreatesNoInstanceAndNoGlObject) {
    const std::string path = std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so";

    // The allocation counter works: an instance-sized text is seen.
    g_counting = true;
    { std::string probe(40000, 'x'); }
    g_counting = false;
    ASSERT_GE(g_bytes.load(), 40000u);
    g_bytes = 0;
    g_calls = 0;

    const GlNames before = NextNames();
    g_counting = true;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    g_counting = false;
    ASSERT_NE(library, nullptr) << dlerror();
    const size_t loadBytes = g_bytes.load();
    g_counting = true;
    EXPECT_EQ(dlclose(library), 0);
    g_counting = false;
    const GlNames after = NextNames();

    // Registration allocates (almost) nothing: the description and about
    // texts are empty. An instance would allocate its parameters and three
    // assembled program texts.
    EXPECT_LT(loadBytes, 4096u) << g_calls.load() << " allocations at load";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(after.texture, before.texture + 1);
    EXPECT_EQ(after.buffer, before.buffer + 1);
    EXPECT_EQ(after.framebuffer, before.framebuffer + 1);
    EXPECT_EQ(after.vertexArray, before.vertexArray + 1);
    EXPECT_EQ(after.query, before.query + 1);
    EXPECT_EQ(after.program, before.program + 1);
}

// The counterpart that shows the measure above can see an instance: the
// first parameter query makes the parameter-description instance, which
// allocates its program texts but still makes no GL object.
TEST_F(PluginLoadUnload, DescriptionInstanceAllocatesTextsButNoGlObject) {
    const std::string path = std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using PlugMain = FFMixed (*)(uint32_t, FFMixed, void*);
    auto plugMain = reinterpret_cast<PlugMain>(dlsym(library, "plugMain"));
    ASSERT_NE(plugMain, nullptr);
    FFMixed in;
    in.PointerValue = nullptr;

    const GlNames before = NextNames();
    g_bytes = 0;
    g_counting = true;
    const uint32_t count = plugMain(FF_GET_NUM_PARAMETERS, in, nullptr).UIntValue;
    g_counting = false;
    const GlNames after = NextNames();
    EXPECT_EQ(count, 30u);
    EXPECT_GT(g_bytes.load(), 20000u);
    EXPECT_EQ(after.texture, before.texture + 1);
    EXPECT_EQ(after.buffer, before.buffer + 1);
    EXPECT_EQ(after.framebuffer, before.framebuffer + 1);
    EXPECT_EQ(after.vertexArray, before.vertexArray + 1);
    EXPECT_EQ(after.program, before.program + 1);

    EXPECT_EQ(plugMain(FF_DEINITIALISE, in, nullptr).UIntValue, FF_SUCCESS);
    EXPECT_EQ(dlclose(library), 0);
}

} // namespace
