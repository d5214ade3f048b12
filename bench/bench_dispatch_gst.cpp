// A peer for the dispatch benchmark: GStreamer pushing one buffer through
// three identity elements into a fake sink, four pad pushes, the same shape
// as the chain of four links. Pushed from the benchmark's thread through a
// source pad of our own, so that no streaming thread or queue takes part:
// what is measured is GStreamer's own hop.

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <vector>

namespace {

void BM_GStreamerIdentityChainOfFour(benchmark::State& state) {
  gst_init(nullptr, nullptr);
  GstElement* pipeline = gst_pipeline_new("chain");
  std::vector<GstElement*> elements;
  for (int i = 0; i < 3; ++i) {
    GstElement* identity = gst_element_factory_make("identity", nullptr);
    if (identity == nullptr) {
      state.SkipWithError("GStreamer has no identity element");
      gst_object_unref(pipeline);
      return;
    }
    g_object_set(identity, "silent", TRUE, nullptr);
    elements.push_back(identity);
  }
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  elements.push_back(sink);
  for (GstElement* e : elements) gst_bin_add(GST_BIN(pipeline), e);
  for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
    gst_element_link(elements[i], elements[i + 1]);
  }

  GstPad* source = gst_pad_new("src", GST_PAD_SRC);
  GstPad* first = gst_element_get_static_pad(elements.front(), "sink");
  gst_pad_set_active(source, TRUE);
  gst_pad_link(source, first);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  gst_pad_push_event(source, gst_event_new_stream_start("chain"));
  GstCaps* caps = gst_caps_new_empty_simple("application/octet-stream");
  gst_pad_push_event(source, gst_event_new_caps(caps));
  gst_caps_unref(caps);
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_BYTES);
  gst_pad_push_event(source, gst_event_new_segment(&segment));

  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 444, nullptr);
  bool failed = false;
  for (auto _ : state) {
    if (gst_pad_push(source, gst_buffer_ref(buffer)) != GST_FLOW_OK) failed = true;
  }
  state.SetItemsProcessed(state.iterations() * 4);
  state.counters["time_per_hop"] = benchmark::Counter(
      static_cast<double>(state.iterations() * 4),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (failed) state.SkipWithError("a push was refused");

  gst_buffer_unref(buffer);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_pad_unlink(source, first);
  gst_object_unref(first);
  gst_object_unref(source);
  gst_object_unref(pipeline);
}
BENCHMARK(BM_GStreamerIdentityChainOfFour);

}  // namespace
