/* A GStreamer plugin for the GUI tests: a device provider that offers one camera and one
 * microphone, so that the web engine, which finds capture devices through a
 * GstDeviceMonitor, has something to capture on a machine without any. The camera is
 * videotestsrc drawing the SMPTE colour bars, the microphone audiotestsrc playing a 440 Hz
 * sine; both are live sources, as real capture devices are. The tests load it through
 * GST_PLUGIN_PATH; the program knows nothing of it. */
#include <gst/gst.h>

#define TEST_CAMERA_NAME "Test Camera"
#define TEST_MICROPHONE_NAME "Test Microphone"

/* What a camera says it can deliver: fixed sizes, as cameras list their modes, since the
 * engine reads a width and a height from each structure. */
#define CAMERA_CAPS                                                                        \
  "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "                    \
  "framerate=(fraction)[ 1/1, 30/1 ]; "                                                    \
  "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, "                   \
  "framerate=(fraction)[ 1/1, 30/1 ]; "                                                    \
  "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, "                    \
  "framerate=(fraction)[ 1/1, 30/1 ]"
#define MICROPHONE_CAPS                                                                    \
  "audio/x-raw, format=(string){ S16LE, F32LE }, layout=(string)interleaved, "             \
  "rate=(int)[ 8000, 96000 ], channels=(int)[ 1, 2 ]"

/* ---- the devices ---- */

typedef enum { TEST_CAPTURE_CAMERA, TEST_CAPTURE_MICROPHONE } TestCaptureKind;

typedef struct {
  GstDevice parent;
  TestCaptureKind kind;
} TestCaptureDevice;

typedef struct {
  GstDeviceClass parent_class;
} TestCaptureDeviceClass;

GType test_capture_device_get_type(void);
G_DEFINE_TYPE(TestCaptureDevice, test_capture_device, GST_TYPE_DEVICE)

/* A camera stamps each frame with the pipeline's running time when it was taken and gives no
 * decoding time. A live videotestsrc counts its time from zero, which the base class moves to
 * the running time; with "do-timestamp", which the engine sets on a capture source, the base
 * class first stamps a decoding time from the clock and then moves that too, to twice the
 * running time. With such frames the engine's capture pipeline passed none on after the first
 * (seen with WebKitGTK 2.50 and GStreamer 1.22), so the decoding time goes before they leave. */
static GstPadProbeReturn drop_decoding_time(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
  (void)pad;
  (void)data;
  GstBuffer *buffer = gst_pad_probe_info_get_buffer(info);
  if (buffer && GST_BUFFER_DTS_IS_VALID(buffer)) {
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
  }
  return GST_PAD_PROBE_OK;
}

static GstElement *test_capture_device_create_element(GstDevice *device, const gchar *name) {
  TestCaptureDevice *self = (TestCaptureDevice *)device;
  GstElement *source;
  if (self->kind == TEST_CAPTURE_CAMERA) {
    source = gst_element_factory_make("videotestsrc", name);
    if (source) g_object_set(source, "is-live", TRUE, NULL);
    /* "smpte" is the default pattern; set by name so that a changed default shows here. */
    if (source) gst_util_set_object_arg(G_OBJECT(source), "pattern", "smpte");
  } else {
    source = gst_element_factory_make("audiotestsrc", name);
    if (source) {
      g_object_set(source, "is-live", TRUE, "freq", 440.0, "volume", 0.5, NULL);
      gst_util_set_object_arg(G_OBJECT(source), "wave", "sine");
    }
  }
  if (source) {
    GstPad *pad = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, drop_decoding_time, NULL, NULL);
    gst_object_unref(pad);
  }
  if (!source)
    GST_ERROR("the test capture device needs %s (gstreamer1.0-plugins-base)",
              self->kind == TEST_CAPTURE_CAMERA ? "videotestsrc" : "audiotestsrc");
  return source;
}

static void test_capture_device_class_init(TestCaptureDeviceClass *klass) {
  GST_DEVICE_CLASS(klass)->create_element = test_capture_device_create_element;
}

static void test_capture_device_init(TestCaptureDevice *self) { (void)self; }

static GstDevice *test_capture_device_new(TestCaptureKind kind) {
  const gboolean camera = kind == TEST_CAPTURE_CAMERA;
  GstCaps *caps = gst_caps_from_string(camera ? CAMERA_CAPS : MICROPHONE_CAPS);
  GstStructure *properties =
      gst_structure_new("test-capture-device-properties", "device.api", G_TYPE_STRING, "test",
                        "device.path", G_TYPE_STRING,
                        camera ? "test-capture:camera" : "test-capture:microphone", NULL);
  TestCaptureDevice *device = g_object_new(
      test_capture_device_get_type(), "display-name",
      camera ? TEST_CAMERA_NAME : TEST_MICROPHONE_NAME, "device-class",
      camera ? "Video/Source" : "Audio/Source", "caps", caps, "properties", properties, NULL);
  device->kind = kind;
  gst_caps_unref(caps);
  gst_structure_free(properties);
  return GST_DEVICE(device);
}

/* ---- the provider ---- */

typedef struct {
  GstDeviceProvider parent;
} TestCaptureProvider;

typedef struct {
  GstDeviceProviderClass parent_class;
} TestCaptureProviderClass;

GType test_capture_provider_get_type(void);
G_DEFINE_TYPE(TestCaptureProvider, test_capture_provider, GST_TYPE_DEVICE_PROVIDER)

/* Without a start function of its own, a started provider offers what it probes. */
static GList *test_capture_provider_probe(GstDeviceProvider *provider) {
  (void)provider;
  GList *devices = NULL;
  devices = g_list_append(devices, gst_object_ref_sink(test_capture_device_new(TEST_CAPTURE_CAMERA)));
  devices =
      g_list_append(devices, gst_object_ref_sink(test_capture_device_new(TEST_CAPTURE_MICROPHONE)));
  return devices;
}

static void test_capture_provider_class_init(TestCaptureProviderClass *klass) {
  GstDeviceProviderClass *provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
  provider_class->probe = test_capture_provider_probe;
  gst_device_provider_class_set_static_metadata(
      provider_class, "Test capture devices", "Source/Video/Audio",
      "One test camera (colour bars) and one test microphone (a sine)", "Veskora");
}

/* The providers of real cameras and microphones, which a device monitor that has this one
 * passes over: a machine with devices of its own shows the tests only theirs. */
static const char *const other_providers[] = {
    "v4l2deviceprovider",    "uvch264deviceprovider",  "libcameraprovider",
    "pulsedeviceprovider",   "alsadeviceprovider",     "pipewiredeviceprovider",
    "jackdeviceprovider",    "decklinkdeviceprovider",
};

static void test_capture_provider_init(TestCaptureProvider *self) {
  for (gsize i = 0; i < G_N_ELEMENTS(other_providers); i++)
    gst_device_provider_hide_provider(GST_DEVICE_PROVIDER(self), other_providers[i]);
}

static gboolean plugin_init(GstPlugin *plugin) {
  return gst_device_provider_register(plugin, "testcapturedeviceprovider", GST_RANK_PRIMARY,
                                      test_capture_provider_get_type());
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, testcapture,
                  "Capture devices for tests", plugin_init, "1.0", "Proprietary", "veskora-tests",
                  "https://veskora.invalid/")
