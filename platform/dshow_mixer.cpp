// Input lines of capture devices: the capture controls of ALSA mixers,
// shown as the capture filter's input pins.

#include "platform/alsa_util.h"
#include "platform/dshow_internal.h"

namespace dshow::detail {
namespace {

// The value of the CARD argument of a PCM name ("hw:CARD=Intel,DEV=0"),
// or empty.
std::string CardArgument(const std::string& pcm) {
  // The comma put in front lets CARD match only at the start of an argument, the first included.
  // For "hw:CARD=Intel,DEV=0" args is ",CARD=Intel,DEV=0": the match is at 0, the value starts at
  // 6 and the next comma is at 11, which leaves the five characters "Intel".
  const auto colon = pcm.find(':');
  if (colon == std::string::npos) return {};
  const std::string args = "," + pcm.substr(colon + 1);
  const auto at = args.find(",CARD=");
  if (at == std::string::npos) return {};
  const auto start = at + 6;
  // Without a later comma find returns npos, and substr then stops at the end of the string.
  return args.substr(start, args.find(',', start) - start);
}

bool ControlDefined(const std::string& name) {
  snd_config_t* top = nullptr;
  // This takes a reference on the shared configuration tree, which must be given back below. The
  // node found lies inside that tree, so only the yes or no outlives the call.
  if (snd_config_update_ref(&top) < 0 || top == nullptr) return false;
  snd_config_t* node = nullptr;
  const bool defined = snd_config_search(top, ("ctl." + name).c_str(), &node) == 0;
  snd_config_unref(top);
  return defined;
}

// One line of a mixer as an input pin. Each pin shares ownership of the mixer, so the ALSA handle
// stays open while a pin still needs it.
class TLinePin final : public TPin, public IAMAudioInputMixer {
 public:
  // The base is initialised first, so line.name is read before line is moved into line_.
  TLinePin(TFilter* owner, std::shared_ptr<TMixer> mixer, TMixer::Line line)
      : TPin(owner, line.name, PIN_DIRECTION::PINDIR_INPUT),
        mixer_(std::move(mixer)),
        line_(std::move(line)) {}

  GUID MajorType() override { return MEDIATYPE_Audio; }
  HRESULT get_Enable(bool* enabled) override { return mixer_->Get(line_, enabled); }
  HRESULT put_Enable(bool enable) override { return mixer_->Put(line_, enable); }

 private:
  const std::shared_ptr<TMixer> mixer_;
  const TMixer::Line line_;
};

}  // namespace

// Picks the control device that goes with a PCM: "plughw:CARD=PCH,DEV=0" gives "hw:CARD=PCH", and
// a plain name gives itself if the configuration has a "ctl." entry for it. Anything else, such as
// "hw:0", gives an empty string, and OpenFor then returns null.
std::string TMixer::ControlFor(const std::string& pcm) {
  const std::string card = CardArgument(pcm);
  if (!card.empty()) return "hw:CARD=" + card;
  if (pcm.find(':') == std::string::npos && ControlDefined(pcm)) return pcm;
  return {};
}

std::shared_ptr<TMixer> TMixer::OpenFor(const std::string& pcm) {
  alsa_util::SilenceErrors();
  const std::string control = ControlFor(pcm);
  if (control.empty()) return nullptr;
  // A sound server's control device talks to the server while opening.
  snd_mixer_t* mixer = nullptr;
  try {
    // The closure holds its own copy of the control name, so opening does not lean on this
    // function's locals. The second function closes a mixer that arrives too late to be handed
    // over.
    const bool inTime = alsa_util::RunInTime(
        [control]() -> snd_mixer_t* {
          snd_mixer_t* m = nullptr;
          if (snd_mixer_open(&m, 0) < 0) return nullptr;
          if (snd_mixer_attach(m, control.c_str()) < 0 ||
              snd_mixer_selem_register(m, nullptr, nullptr) < 0 || snd_mixer_load(m) < 0) {
            snd_mixer_close(m);
            return nullptr;
          }
          return m;
        },
        [](snd_mixer_t*& late) {
          if (late != nullptr) snd_mixer_close(late);
        },
        alsa_util::kOpenLimit, &mixer);
    if (!inTime) return nullptr;
  } catch (const std::system_error&) {
    return nullptr;
  }
  // Opening can also end in time but fail, which the closure reports as null after closing what it
  // had opened.
  if (mixer == nullptr) return nullptr;
  return std::shared_ptr<TMixer>(new TMixer(mixer));
}

TMixer::~TMixer() { snd_mixer_close(mixer_); }

std::vector<TMixer::Line> TMixer::Lines() {
  std::lock_guard lock(m_);
  std::vector<Line> lines;
  for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e != nullptr;
       e = snd_mixer_elem_next(e)) {
    if (!snd_mixer_selem_is_active(e)) continue;
    const std::string element = snd_mixer_selem_get_name(e);
    const unsigned index = snd_mixer_selem_get_index(e);
    // Elements may share a name and differ only by index, so a second "Capture" with index 1 is
    // shown as "Capture 1".
    const std::string name = index == 0 ? element : element + " " + std::to_string(index);
    // Item -1 marks a line that is an on/off switch; Get and Put branch on its sign.
    if (snd_mixer_selem_has_capture_switch(e)) lines.push_back({name, element, index, -1});
    // A source selector gives one line per choice, named after the choice, with its position kept
    // in item.
    if (snd_mixer_selem_is_enumerated(e) && snd_mixer_selem_is_enum_capture(e)) {
      const int items = snd_mixer_selem_get_enum_items(e);
      for (int i = 0; i < items; ++i) {
        char item[64] = {};
        if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof(item) - 1,
                                               item) < 0)
          continue;
        lines.push_back({item, element, index, i});
      }
    }
  }
  return lines;
}

// The caller must hold m_. The element is looked up by name and index on every call because
// handling events can remove elements, so the pointer must not be kept.
snd_mixer_elem_t* TMixer::Find(const Line& line) {
  // Another program may have changed the controls meanwhile.
  snd_mixer_handle_events(mixer_);
  snd_mixer_selem_id_t* id = nullptr;
  // The id lives in this function's stack frame, so it needs no free and must not be returned.
  snd_mixer_selem_id_alloca(&id);
  snd_mixer_selem_id_set_name(id, line.element.c_str());
  snd_mixer_selem_id_set_index(id, line.index);
  return snd_mixer_find_selem(mixer_, id);
}

HRESULT TMixer::Get(const Line& line, bool* enabled) {
  if (enabled == nullptr) return E_POINTER;
  std::lock_guard lock(m_);
  snd_mixer_elem_t* e = Find(line);
  if (e == nullptr) return VFW_E_NOT_FOUND;
  if (line.item < 0) {
    int on = 0;
    // The front left channel stands for the whole line here, whereas Put writes all capture
    // channels.
    if (snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0) return E_FAIL;
    *enabled = on != 0;
  } else {
    unsigned item = 0;
    if (snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &item) < 0) return E_FAIL;
    *enabled = static_cast<int>(item) == line.item;
  }
  return S_OK;
}

HRESULT TMixer::Put(const Line& line, bool enable) {
  std::lock_guard lock(m_);
  snd_mixer_elem_t* e = Find(line);
  if (e == nullptr) return VFW_E_NOT_FOUND;
  int err = 0;
  // Choices of a selector exclude each other, so enabling one deselects the rest. Disabling one
  // names no replacement: it changes nothing and returns S_OK.
  if (line.item < 0) {
    err = snd_mixer_selem_set_capture_switch_all(e, enable ? 1 : 0);
  } else if (enable) {
    const auto item = static_cast<unsigned>(line.item);
    err = snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, item);
    for (int ch = 1; ch <= SND_MIXER_SCHN_LAST && err == 0; ++ch) {
      const auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
      if (snd_mixer_selem_has_capture_channel(e, channel))
        err = snd_mixer_selem_set_enum_item(e, channel, item);
    }
  }
  if (err < 0) {
    SetLastErrorCause(snd_strerror(err));
    return E_FAIL;
  }
  return S_OK;
}

TPtr<TPin> NewLinePin(TFilter* owner, std::shared_ptr<TMixer> mixer, TMixer::Line line) {
  return TPtr<TPin>(new TLinePin(owner, std::move(mixer), std::move(line)));
}

}  // namespace dshow::detail
