// The floor her idle cost is measured against: a WebKitGTK window of her
// window's size, transparent like hers, drawing one WebGL triangle (turning a
// little each frame, so that every frame is new) at a given rate, paced the
// way her stage paces its frames (a timer for the rest of the period, then an
// animation frame). It is what any transparent WebGL window of that size costs
// on this machine, before any of her is drawn.
// SIGUSR1 prints the frames drawn so far, as "frames N", on standard output.
//   avatar_floor [frames a second=10] [width=300] [height=470]
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><body style='margin:0;overflow:hidden;background:transparent'>"
    "<canvas style='display:block;width:100vw;height:100vh'></canvas><script>"
    "const canvas = document.querySelector('canvas');"
    "canvas.width = innerWidth * devicePixelRatio; canvas.height = innerHeight * devicePixelRatio;"
    "const gl = canvas.getContext('webgl', { alpha: true, premultipliedAlpha: true, antialias: false });"
    "const shader = (type, text) => { const s = gl.createShader(type); gl.shaderSource(s, text); gl.compileShader(s); return s; };"
    "const program = gl.createProgram();"
    "gl.attachShader(program, shader(gl.VERTEX_SHADER, 'attribute vec2 p; uniform float a;"
    " void main() { gl_Position = vec4(cos(a) * p.x - sin(a) * p.y, sin(a) * p.x + cos(a) * p.y, 0.0, 1.0); }'));"
    "gl.attachShader(program, shader(gl.FRAGMENT_SHADER, 'precision mediump float;"
    " void main() { gl_FragColor = vec4(0.55, 0.48, 1.0, 1.0); }'));"
    "gl.linkProgram(program); gl.useProgram(program);"
    "gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());"
    "gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([0, 0.6, -0.5, -0.4, 0.5, -0.4]), gl.STATIC_DRAW);"
    "gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);"
    "const angle = gl.getUniformLocation(program, 'a');"
    "const period = 1000 / FPS; let last = 0;"
    "window.frames = 0;"
    "function draw(now) {"
    "  last = now; gl.clearColor(0, 0, 0, 0); gl.clear(gl.COLOR_BUFFER_BIT);"
    "  gl.uniform1f(angle, window.frames * 0.02); gl.drawArrays(gl.TRIANGLES, 0, 3); window.frames++;"
    "  setTimeout(() => requestAnimationFrame(draw), Math.max(0, period - (performance.now() - last)));"
    "}"
    "requestAnimationFrame(draw);"
    "</script></body></html>";

static void printed(GObject* view, GAsyncResult* result, gpointer unused) {
  (void)unused;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
  printf("frames %d\n", value ? jsc_value_to_int32(value) : -1);
  fflush(stdout);
  if (value) g_object_unref(value);
}

static gboolean on_term(gpointer unused) {
  (void)unused;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static gboolean on_usr1(gpointer view) {
  webkit_web_view_evaluate_javascript(view, "window.frames", -1, NULL, NULL, NULL, printed, NULL);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  const double fps = argc > 1 ? atof(argv[1]) : 10;
  const int width = argc > 2 ? atoi(argv[2]) : 300, height = argc > 3 ? atoi(argv[3]) : 470;
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "avatar floor");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, width, height);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (rgba) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_webgl(settings, TRUE);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  char rate[32];
  g_ascii_dtostr(rate, sizeof rate, fps > 0 ? fps : 10);
  GString* page = g_string_new(kPage);
  g_string_replace(page, "FPS", rate, 0);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page->str, "about:blank");
  g_string_free(page, TRUE);
  g_unix_signal_add(SIGUSR1, on_usr1, view);
  g_unix_signal_add(SIGTERM, on_term, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
