// The desktop GPU: OpenGL in a GL area laid over the window's drawing area.
// The frame texture is updated in its changed rectangle only; the quad is
// drawn whenever the toolkit renders the area (presentations ask for that,
// and so do exposures). Whichever path presented last is the one shown.
#include <epoxy/gl.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <epoxy/glx.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/debug_output.h"
#include "platform/desktop/desktop_native.h"
#include "platform/gpu.h"

namespace platform {
namespace {

// Set before the toolkit opens the display: the X server offers no direct
// rendering, so the only GL there is a rasterizer on the processor.
bool g_xWithoutDirectRendering = false;
// The X connection that asked it, while the toolkit opens its own.
void* g_probe = nullptr;

// A renderer's words for the logs: printable ASCII, within reason.
std::string Printable(const char* text) {
  // Builds at most 200 bytes from the renderer text, and treats a null text as empty.
  std::string out;
  for (const char* c = text != nullptr ? text : ""; *c != '\0' && out.size() < 200; ++c) {
    out += *c >= 0x20 && *c < 0x7F ? *c : '?';
  }
  // An empty or null name is logged as "unnamed" rather than as nothing.
  return out.empty() ? "unnamed" : out;
}

// Whether the toolkit was told to leave GL alone (then asking GL anything
// would load the libraries it spared).
bool ToolkitGlDisabled() {
  const char* flags = std::getenv("GDK_GL");
  // Any GDK_GL value that contains "disable" counts, so "gles,disable" does as well as "disable".
  return flags != nullptr && std::strstr(flags, "disable") != nullptr;
}

// The GL state of one window's device, kept in Windows() under the window's HWND. Every GL object
// in it belongs to the area's context.
struct GlWindow {
  HWND id = 0;
  GtkWidget* overlay = nullptr;
  GtkWidget* area = nullptr;  // the GL area, when the device exists
  GLuint program = 0;
  GLuint vao = 0;
  GLuint vbo = 0;
  GLuint texture = 0;
  // The location of the "viewport" uniform, or -1 until a program links. GL ignores glUniform
  // calls made with -1.
  GLint viewportSize = -1;
  // The texture size outlives the texture when the context is lost, so ResetDevice can remake the
  // texture at the same size.
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  bool needsReset = false;  // the context was lost and came back
  // The quad from the last Draw. haveQuad stays false until the first Draw, and OnRender only
  // clears until then.
  GpuQuad quad{};
  bool haveQuad = false;
};

std::unordered_map<HWND, GlWindow>& Windows() {
  static std::unordered_map<HWND, GlWindow> windows;
  return windows;
}

// The HWND travels as the signal's user data, so handlers look the window up again and do nothing
// once its entry is gone.
HWND IdOf(gpointer data) { return static_cast<HWND>(reinterpret_cast<uintptr_t>(data)); }
gpointer DataOf(HWND id) { return reinterpret_cast<gpointer>(static_cast<uintptr_t>(id)); }

GlWindow* Find(HWND hwnd) {
  auto it = Windows().find(hwnd);
  // An entry whose area is null counts as no device.
  return it == Windows().end() || it->second.area == nullptr ? nullptr : &it->second;
}

// Each failure is told once: a broken driver answers the same every frame.
void ReportOnce(const std::string& what) {
  // Messages are compared as whole strings, so each distinct text is logged once per process.
  static std::vector<std::string> told;
  if (std::find(told.begin(), told.end(), what) != told.end()) return;
  told.push_back(what);
  DebugOutput(("gpu: " + what + "\n").c_str());
}

GLuint Compile(GLenum kind, const std::string& source) {
  const GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    // One byte is held back, so the zeroed buffer stays terminated when a long log is cut.
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    ReportOnce(std::string("shader not compiled: ") + log);
    glDeleteShader(shader);
    // Returns 0 on failure, and MakeProgram tests for that.
    return 0;
  }
  return shader;
}

// Positions arrive in client pixels (pixel centres on whole numbers) and go
// to clip space here; the picture's bytes are B, G, R, A and are put back in
// order in the fragment stage.
bool MakeProgram(GlWindow& w) {
  GdkGLContext* context = gtk_gl_area_get_context(GTK_GL_AREA(w.area));
  // A GLES context gets GLSL 300 es with a default float precision. A desktop context gets GLSL
  // 150.
  const bool es = context != nullptr && gdk_gl_context_get_use_es(context);
  const std::string head = es ? "#version 300 es\nprecision mediump float;\n" : "#version 150\n";
  // Adding 0.5 maps pixel edges to the viewport's edges. With width 640, x = -0.5 gives 0/640 → -1
  // and x = 639.5 gives 640/640 → 1. y is flipped so that client y grows downward.
  const std::string vs = head +
                         "in vec2 position;\n"
                         "in vec2 coord;\n"
                         "uniform vec2 viewport;\n"
                         "out vec2 uv;\n"
                         "void main() {\n"
                         "  vec2 p = (position + 0.5) / viewport;\n"
                         "  gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);\n"
                         "  uv = coord;\n"
                         "}\n";
  // The bytes were uploaded as RGBA, so the red channel holds B. The .bgr swizzle restores R, G,
  // B, and alpha is forced to 1.
  const std::string fs = head +
                         "in vec2 uv;\n"
                         "uniform sampler2D frame;\n"
                         "out vec4 colour;\n"
                         "void main() { colour = vec4(texture(frame, uv).bgr, 1.0); }\n";
  const GLuint v = Compile(GL_VERTEX_SHADER, vs);
  const GLuint f = Compile(GL_FRAGMENT_SHADER, fs);
  // Whichever shader did compile is deleted, so a failed build leaks nothing.
  if (v == 0 || f == 0) {
    if (v != 0) glDeleteShader(v);
    if (f != 0) glDeleteShader(f);
    return false;
  }
  w.program = glCreateProgram();
  glAttachShader(w.program, v);
  glAttachShader(w.program, f);
  // Locations are bound before linking so that they match attribute indices 0 and 1 set up below.
  glBindAttribLocation(w.program, 0, "position");
  glBindAttribLocation(w.program, 1, "coord");
  glLinkProgram(w.program);
  // The program keeps the attached shaders alive until the program is deleted, so they can be
  // flagged for deletion now.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(w.program, GL_LINK_STATUS, &ok);
  if (!ok) {
    ReportOnce("shader program not linked");
    glDeleteProgram(w.program);
    w.program = 0;
    return false;
  }
  w.viewportSize = glGetUniformLocation(w.program, "viewport");
  glUseProgram(w.program);
  // The sampler reads texture unit 0, which is where OnRender binds the frame.
  glUniform1i(glGetUniformLocation(w.program, "frame"), 0);
  glGenVertexArrays(1, &w.vao);
  glGenBuffers(1, &w.vbo);
  glBindVertexArray(w.vao);
  glBindBuffer(GL_ARRAY_BUFFER, w.vbo);
  // 16 floats hold 4 vertices of x, y, u, v. Storage is made empty here and refilled by each
  // render with glBufferSubData.
  glBufferData(GL_ARRAY_BUFFER, 16 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  // The stride is 4 floats. coord starts 2 floats into each vertex.
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  // Any GL error still pending fails the build. The callers then drop whatever was created.
  return glGetError() == GL_NO_ERROR;
}

bool MakeTexture(GlWindow& w) {
  // No size has been set yet: this succeeds without a texture, so ResetDevice works before
  // CreateTexture.
  if (w.textureWidth <= 0 || w.textureHeight <= 0) return true;
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  // A size beyond GL_MAX_TEXTURE_SIZE fails before any GL object is made.
  if (w.textureWidth > limit || w.textureHeight > limit) return false;
  // Pending errors are drained so that the check after glTexImage2D sees only that call's result.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &w.texture);
  glBindTexture(GL_TEXTURE_2D, w.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Storage is allocated without data. Its contents are undefined until UpdateTexture fills them.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w.textureWidth, w.textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &w.texture);
    w.texture = 0;
    return false;
  }
  return true;
}

// Needs the area's context current. The stored texture size is kept.
void DropObjects(GlWindow& w) {
  if (w.texture != 0) glDeleteTextures(1, &w.texture);
  if (w.vbo != 0) glDeleteBuffers(1, &w.vbo);
  if (w.vao != 0) glDeleteVertexArrays(1, &w.vao);
  if (w.program != 0) glDeleteProgram(w.program);
  w.texture = w.vbo = w.vao = w.program = 0;
}

bool MakeCurrent(GlWindow& w) {
  // An unrealised area has no context to make current.
  if (!gtk_widget_get_realized(w.area)) return false;
  gtk_gl_area_make_current(GTK_GL_AREA(w.area));
  return gtk_gl_area_get_error(GTK_GL_AREA(w.area)) == nullptr;
}

// Called as the area's "render" handler, and directly by DesktopGpuRenderNow with a null context,
// which is unused here.
gboolean OnRender(GtkGLArea* area, GdkGLContext*, gpointer data) {
  GlWindow* w = Find(IdOf(data));
  // Black is drawn first, so the area shows black while there is no quad, program or texture, or
  // while a reset is pending.
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (w == nullptr || !w->haveQuad || w->program == 0 || w->texture == 0 || w->needsReset) return TRUE;
  const GpuQuad& q = w->quad;
  // clearColor holds 0xRRGGBB. For example, 0x336699 gives 0.2, 0.4, 0.6.
  glClearColor(((q.clearColor >> 16) & 0xFF) / 255.0f, ((q.clearColor >> 8) & 0xFF) / 255.0f,
               (q.clearColor & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(area));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(area));
  // The viewport is in device pixels, while the uniform below is in logical pixels. At scale 2, an
  // 800×600 area gets a 1600×1200 viewport and a uniform of 800×600, so quad positions stay in
  // client pixels.
  glViewport(0, 0, width * scale, height * scale);
  glUseProgram(w->program);
  glUniform2f(w->viewportSize, static_cast<float>(width), static_cast<float>(height));
  float vertices[16];
  // Vertices are interleaved as x, y, u, v, matching the attribute layout made in MakeProgram. As
  // a strip, vertices 0-1-2 and 1-2-3 form the two triangles.
  for (int i = 0; i < 4; ++i) {
    vertices[i * 4 + 0] = q.v[i].x;
    vertices[i * 4 + 1] = q.v[i].y;
    vertices[i * 4 + 2] = q.v[i].u;
    vertices[i * 4 + 3] = q.v[i].v;
  }
  glBindVertexArray(w->vao);
  glBindBuffer(GL_ARRAY_BUFFER, w->vbo);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(vertices), vertices);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, w->texture);
  // The filter is set on every draw because each quad may pick its own. Anything other than Point
  // samples linearly.
  const GLint filter = q.filter == GpuFilter::Point ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glFlush();
  // TRUE stops other handlers from drawing the area again.
  return TRUE;
}

// The context goes with the area's realisation: a lost device until the area
// is realised again.
void OnUnrealize(GtkWidget*, gpointer data) {
  auto it = Windows().find(IdOf(data));
  if (it == Windows().end() || it->second.area == nullptr) return;
  GlWindow& w = it->second;
  // Objects can only be deleted while their context is still current. If it cannot be made
  // current, the ids are only forgotten.
  gtk_gl_area_make_current(GTK_GL_AREA(w.area));
  if (gtk_gl_area_get_error(GTK_GL_AREA(w.area)) == nullptr) DropObjects(w);
  w.texture = w.vbo = w.vao = w.program = 0;
  // TestDevice now reports GPU_DEVICENOTRESET until ResetDevice rebuilds the program and the
  // texture.
  w.needsReset = true;
}

class GlGpu final : public GpuDriver {
 public:
  const char* Name() const override { return "opengl"; }
  // Available whenever the toolkit has a default display.
  bool Available() override { return gdk_display_get_default() != nullptr; }

  // Only the monitors' own modes: full screen never changes the desktop.
  int32_t ModeCount(int32_t depth) override { return depth == 32 ? static_cast<int32_t>(Modes().size()) : 0; }
  bool EnumMode(int32_t depth, int32_t index, GpuMode* out) override {
    // Modes() is rebuilt on every call, so the list can change between ModeCount and EnumMode if
    // monitors change.
    const std::vector<GpuMode> modes = Modes();
    if (depth != 32 || index < 0 || index >= static_cast<int32_t>(modes.size())) return false;
    // A null out only checks that the index exists.
    if (out != nullptr) *out = modes[static_cast<size_t>(index)];
    return true;
  }

  bool ProbeRenderer(HWND, GpuRenderer* out) override {
    // Decided before the toolkit started. The reply is software without asking GLX, which
    // GDK_GL=disable now keeps unloaded.
    if (g_xWithoutDirectRendering) {
      out->name = "none, the X server offers no direct rendering";
      out->software = true;
      return true;
    }
#ifdef GDK_WINDOWING_X11
    // The renderer a context would get, asked of the GLX the toolkit opened
    // already: no context made for the answer.
    GdkDisplay* display = gdk_display_get_default();
    // With GL disabled in the toolkit, a GLX query would load the libraries it spared, so no
    // answer is given.
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || ToolkitGlDisabled()) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const int screen = DefaultScreen(x);
    if (!epoxy_has_glx_extension(x, screen, "GLX_MESA_query_renderer")) return false;
    unsigned int accelerated = 0;
    // Renderer 0 of the default screen is the one a context there would get.
    if (!glXQueryRendererIntegerMESA(x, screen, 0, GLX_RENDERER_ACCELERATED_MESA, &accelerated)) return false;
    out->name = Printable(glXQueryRendererStringMESA(x, screen, 0, GLX_RENDERER_DEVICE_ID_MESA));
    // A renderer counts as software if it says it is unaccelerated or if its name looks like a
    // software one.
    out->software = accelerated == 0 || IsSoftwareRendererName(out->name);
    return true;
#else
    return false;
#endif
  }

  bool DeviceRenderer(HWND hwnd, GpuRenderer* out) override {
    GlWindow* w = Find(hwnd);
    // The context must be current for glGetString to answer.
    if (w == nullptr || !MakeCurrent(*w)) return false;
    out->name = Printable(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    out->software = IsSoftwareRendererName(out->name);
    return true;
  }

  int32_t CreateDevice(HWND hwnd) override {
    DesktopWidgets widgets;
    // The GL area needs the window's overlay to sit in.
    if (!DesktopGetWidgets(hwnd, &widgets) || widgets.overlay == nullptr) return GPU_INVALIDCALL;
    // An existing device is released first, so its handlers and widget go before the entry is
    // reused.
    if (Find(hwnd) != nullptr) ReleaseDevice(hwnd);
    GlWindow& w = Windows()[hwnd];
    w = GlWindow{};
    w.id = hwnd;
    w.overlay = widgets.overlay;
    w.area = gtk_gl_area_new();
    // Without alpha, the area is opaque over the drawing area beneath it.
    gtk_gl_area_set_has_alpha(GTK_GL_AREA(w.area), FALSE);
    // With auto-render off, "render" runs when it is queued, which Present does, instead of at
    // every draw.
    gtk_gl_area_set_auto_render(GTK_GL_AREA(w.area), FALSE);
    // no_show_all keeps a show_all on the window from revealing the area before the GPU path
    // presents.
    gtk_widget_set_no_show_all(w.area, TRUE);  // shown while the GPU path presents
    g_signal_connect(w.area, "render", G_CALLBACK(OnRender), DataOf(hwnd));
    g_signal_connect(w.area, "unrealize", G_CALLBACK(OnUnrealize), DataOf(hwnd));
    // The area is stacked above the drawing area in the overlay.
    gtk_overlay_add_overlay(GTK_OVERLAY(w.overlay), w.area);
    // The GL area takes the pointer from the drawing area under it whatever
    // the overlay is told: the events are taken here.
    DesktopTakePointerEvents(hwnd, w.area);
    // Realising now creates the context, so a failure shows here and not at the first frame.
    gtk_widget_realize(w.area);
    if (!gtk_widget_get_realized(w.area) || gtk_gl_area_get_error(GTK_GL_AREA(w.area)) != nullptr) {
      // The error may be null when the area only failed to realise.
      const GError* error = gtk_gl_area_get_error(GTK_GL_AREA(w.area));
      ReportOnce(std::string("no GL context: ") + (error != nullptr ? error->message : "not realised"));
      Drop(hwnd);
      return GPU_NOTAVAILABLE;
    }
    // The program is built now. The texture waits for CreateTexture.
    if (!MakeCurrent(w) || !MakeProgram(w)) {
      Drop(hwnd);
      return GPU_NOTAVAILABLE;
    }
    return 0;
  }

  void ReleaseDevice(HWND hwnd) override { Drop(hwnd); }

  int32_t TestDevice(HWND hwnd) override {
    GlWindow* w = Find(hwnd);
    if (w == nullptr) return GPU_INVALIDCALL;
    if (!gtk_widget_get_realized(w->area)) return GPU_DEVICELOST;
    // 0 means usable.
    return w->needsReset ? GPU_DEVICENOTRESET : 0;
  }

  int32_t ResetDevice(HWND hwnd) override {
    GlWindow* w = Find(hwnd);
    if (w == nullptr) return GPU_INVALIDCALL;
    if (!w->needsReset) return 0;  // the back buffer follows the area by itself
    if (!MakeCurrent(*w)) return GPU_DEVICELOST;
    // Both are remade in the fresh context. The texture keeps the size from CreateTexture, and
    // with no size yet none is made.
    if (!MakeProgram(*w) || !MakeTexture(*w)) {
      // needsReset stays set, so Draw, Present and UpdateTexture keep reporting a lost device.
      DropObjects(*w);
      return GPU_NOTAVAILABLE;
    }
    w->needsReset = false;
    return 0;
  }

  int32_t CreateTexture(HWND hwnd, int32_t width, int32_t height) override {
    GlWindow* w = Find(hwnd);
    if (w == nullptr || width <= 0 || height <= 0) return GPU_INVALIDCALL;
    if (!MakeCurrent(*w)) return GPU_DEVICELOST;
    if (w->texture != 0) glDeleteTextures(1, &w->texture);
    w->texture = 0;
    w->textureWidth = width;
    w->textureHeight = height;
    if (!MakeTexture(*w)) {
      // After a failure there is no texture and the size is 0×0. The same code is returned when
      // the size is beyond the GL limit.
      w->textureWidth = w->textureHeight = 0;
      return GPU_OUTOFVIDEOMEMORY;
    }
    return 0;
  }

  void ReleaseTexture(HWND hwnd) override {
    GlWindow* w = Find(hwnd);
    if (w == nullptr) return;
    // If the context cannot be made current, the id is dropped without deleting it.
    if (w->texture != 0 && MakeCurrent(*w)) glDeleteTextures(1, &w->texture);
    w->texture = 0;
    w->textureWidth = w->textureHeight = 0;
  }

  bool GetTextureSize(HWND hwnd, int32_t* width, int32_t* height) override {
    GlWindow* w = Find(hwnd);
    if (w == nullptr || w->texture == 0) return false;
    if (width != nullptr) *width = w->textureWidth;
    if (height != nullptr) *height = w->textureHeight;
    return true;
  }

  int32_t UpdateTexture(HWND hwnd, const uint32_t* pixels, int32_t stride, const RECT& r) override {
    GlWindow* w = Find(hwnd);
    if (w == nullptr || w->texture == 0 || pixels == nullptr) return GPU_INVALIDCALL;
    // r is half-open and must be non-empty inside the texture. On a 640×480 texture, {0,0,640,480}
    // is the whole frame.
    if (r.left < 0 || r.top < 0 || r.right > w->textureWidth || r.bottom > w->textureHeight || r.left >= r.right ||
        r.top >= r.bottom) {
      return GPU_INVALIDCALL;
    }
    if (w->needsReset || !MakeCurrent(*w)) return GPU_DEVICELOST;
    glBindTexture(GL_TEXTURE_2D, w->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The row length is in pixels, so stride counts uint32_t values, not bytes. Alignment 4 fits
    // 4-byte pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels + static_cast<ptrdiff_t>(r.top) * stride + r.left);
    // Resets the row length so that later uploads in this context read tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return 0;
  }

  int32_t Draw(HWND hwnd, const GpuQuad& quad) override {
    GlWindow* w = Find(hwnd);
    if (w == nullptr) return GPU_INVALIDCALL;
    if (!gtk_widget_get_realized(w->area) || w->needsReset) return GPU_DEVICELOST;
    // Only stored. The quad reaches the screen when the area next renders.
    w->quad = quad;
    w->haveQuad = true;
    return 0;
  }

  int32_t Present(HWND hwnd) override {
    GlWindow* w = Find(hwnd);
    if (w == nullptr) return GPU_INVALIDCALL;
    if (!gtk_widget_get_realized(w->area) || w->needsReset) return GPU_DEVICELOST;
    // Shows the area again after DesktopGpuSoftwarePresented hid it.
    if (!gtk_widget_get_visible(w->area)) gtk_widget_show(w->area);
    gtk_gl_area_queue_render(GTK_GL_AREA(w->area));
    return 0;
  }

 private:
  static std::vector<GpuMode> Modes() {
    std::vector<GpuMode> modes;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return modes;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle g{};
      gdk_monitor_get_geometry(m, &g);
      const int scale = gdk_monitor_get_scale_factor(m);
      // Geometry times the scale gives device pixels. Refresh is in millihertz and rounded: 59950
      // → (59950+500)/1000 = 60.
      GpuMode mode{g.width * scale, g.height * scale, (gdk_monitor_get_refresh_rate(m) + 500) / 1000};
      // A refresh of 0 means unknown, and 60 is assumed.
      if (mode.refreshHz <= 0) mode.refreshHz = 60;
      const bool seen = std::any_of(modes.begin(), modes.end(), [&](const GpuMode& o) {
        return o.width == mode.width && o.height == mode.height && o.refreshHz == mode.refreshHz;
      });
      // Monitors with identical modes give one entry.
      if (!seen) modes.push_back(mode);
    }
    return modes;
  }

  static void Drop(HWND hwnd) {
    auto it = Windows().find(hwnd);
    if (it == Windows().end()) return;
    // The entry is copied and erased first, so nothing can find it while the widget is torn down.
    GlWindow w = it->second;
    Windows().erase(it);
    if (w.area == nullptr) return;
    // GL objects are deleted only when the area is realised and its context works. Otherwise they
    // go with the context.
    if (gtk_widget_get_realized(w.area)) {
      gtk_gl_area_make_current(GTK_GL_AREA(w.area));
      if (gtk_gl_area_get_error(GTK_GL_AREA(w.area)) == nullptr) DropObjects(w);
    }
    // Handlers bearing this HWND are disconnected before the destroy, so OnRender and OnUnrealize
    // do not run during it.
    g_signal_handlers_disconnect_matched(w.area, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, DataOf(hwnd));
    gtk_widget_destroy(w.area);
  }
};

}  // namespace

// Must run before the toolkit opens its display: the GDK_GL set below only acts if it is present
// then.
void DesktopGpuBeforeToolkit() {
  // When software drawing is acceptable anyway, nothing is probed.
  if (GpuSoftwareAccepted()) return;
#ifdef GDK_WINDOWING_X11
  const char* backend = std::getenv("GDK_BACKEND");
  const char* name = std::getenv("DISPLAY");
  // The probe runs only on X11: GDK_BACKEND unset, empty or starting with "x11", and DISPLAY set.
  if ((backend != nullptr && backend[0] != '\0' && std::strncmp(backend, "x11", 3) != 0) || name == nullptr ||
      name[0] == '\0') {
    return;
  }
  // A GPU's GL reaches the server through one of these; without any of
  // them, what the GL libraries would load is their software rasterizer
  // (tens of megabytes and a slower start, for nothing the software path
  // cannot draw).
  // The connection stays open until the toolkit has its own: a server with
  // no other client resets when its last one leaves, refusing connections
  // for a moment (a bare X session with the game alone).
  Display* x = XOpenDisplay(nullptr);
  // If the display cannot be opened, nothing is decided and the toolkit finds out for itself.
  if (x == nullptr) return;
  g_probe = x;
  bool direct = false;
  for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, event = 0, error = 0;
    // One of the three is enough. Once one is found, the rest are not queried.
    direct = direct || XQueryExtension(x, extension, &opcode, &event, &error);
  }
  if (direct) return;
  g_xWithoutDirectRendering = true;
  // With overwrite FALSE, a GDK_GL the user already set is left as it is.
  g_setenv("GDK_GL", "disable", FALSE);
#endif
}

void DesktopGpuAfterToolkit() {
#ifdef GDK_WINDOWING_X11
  // Call this once the toolkit's own connection is open, so the server never drops to zero
  // clients.
  if (g_probe != nullptr) XCloseDisplay(static_cast<Display*>(g_probe));
#endif
  g_probe = nullptr;
}

GpuDriver* DesktopGpuDriver() {
  static GlGpu driver;
  // One driver serves every window in the process.
  return &driver;
}

void DesktopGpuSoftwarePresented(HWND hwnd) {
  auto it = Windows().find(hwnd);
  if (it != Windows().end() && it->second.area != nullptr && gtk_widget_get_visible(it->second.area)) {
    // Hiding the GL area uncovers the drawing area that the software path painted.
    gtk_widget_hide(it->second.area);
  }
}

bool DesktopGpuRenderNow(HWND hwnd) {
  GlWindow* w = Find(hwnd);
  // Needs a device, a realised area and a current context, or returns false.
  if (w == nullptr || !gtk_widget_get_realized(w->area) || !MakeCurrent(*w)) return false;
  // Binds the area's framebuffer so that OnRender draws into it outside the "render" signal.
  gtk_gl_area_attach_buffers(GTK_GL_AREA(w->area));
  OnRender(GTK_GL_AREA(w->area), nullptr, DataOf(hwnd));
  // glFinish returns only once the frame is complete in the area's buffer.
  glFinish();
  return true;
}

// Disconnects the handlers and forgets the device without touching GL or destroying the area.
// Later calls for this HWND find nothing.
void DesktopGpuWindowGone(HWND hwnd) {
  auto it = Windows().find(hwnd);
  if (it == Windows().end()) return;
  if (it->second.area != nullptr) {
    g_signal_handlers_disconnect_matched(it->second.area, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         DataOf(hwnd));
  }
  Windows().erase(it);
}

}  // namespace platform
