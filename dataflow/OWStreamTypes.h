#pragma once

// Stream types: the GUIDs (with display names) that decide which pins may be
// linked, the delivery function a type may carry, and the registry of
// format converters that join pins of unlike types.

#include <functional>
#include <string>
#include <vector>

#include "platform/guid.h"

class TOWBasicPin;
class TOWNotifyOperation;
class TOWFormatConverter;
namespace vcl {
class TComponent;
}

// Flag bits of a delivery.
inline constexpr unsigned OW_FLAG_SYNC = 1;  // synchronisation between state pins
inline constexpr unsigned OW_FLAG_LAST = 2;  // the last recipient, and every upstream delivery

// Delivers an operation of one stream type to the target pin; returns the
// recipient's result (bit 0 set: "put me later in the delivery order").
using TOWDeliverFunction =
    std::function<int(TOWBasicPin* target, const TGUID& type, unsigned flags, TOWNotifyOperation&)>;

namespace streamtype {
inline constexpr TGUID Integer32 = MakeGUID("{92F6B47E-B46E-49BB-9A8E-676D3C2F2E66}");
inline constexpr TGUID Integer64 = MakeGUID("{6D054E38-F733-4212-8D5A-0E866802F866}");
inline constexpr TGUID Float = MakeGUID("{67F6997B-7EB4-4E2F-8320-4A512B5F2BC7}");
inline constexpr TGUID Real = MakeGUID("{208F9564-3C20-4C97-BB77-2FC5AE6E4194}");
inline constexpr TGUID RealComplex = MakeGUID("{4CC4ADE6-E5AE-4E27-A9E7-42C14E062F41}");
inline constexpr TGUID Boolean = MakeGUID("{7AA677AE-F983-4714-8E64-EC6F3D17695B}");
inline constexpr TGUID Character = MakeGUID("{3241B885-95E1-495F-ACEC-4A1C98872B63}");
inline constexpr TGUID String = MakeGUID("{25C048B4-89D4-4277-AA98-A835EB29F5C1}");
inline constexpr TGUID RangedInteger32 = MakeGUID("{836EE1EA-B8BD-4E04-8225-6AB547D1A3C4}");
inline constexpr TGUID RangedInteger64 = MakeGUID("{B201C2F8-CA4D-4CF3-8E6D-E620D2B9D7EF}");
inline constexpr TGUID RangedReal = MakeGUID("{648AC95D-2772-427C-AD9D-2B7F1EDDE1A7}");
inline constexpr TGUID DateTime = MakeGUID("{475D7D8B-4796-42A5-8F8E-B512B8FD2704}");
inline constexpr TGUID BinaryArray = MakeGUID("{BD807B57-05AE-44E0-A99F-3D9BAD83395E}");
inline constexpr TGUID RealArray = MakeGUID("{58041272-EF20-4696-87E6-9EE46ABFBD89}");
inline constexpr TGUID IntegerArray = MakeGUID("{473B965F-AB43-4493-B9E3-BEE9CF0803D4}");
inline constexpr TGUID ComplexArray = MakeGUID("{BD797143-D7C6-4033-B686-9ABA658346CF}");
inline constexpr TGUID Universal = MakeGUID("{949B7FD0-421F-4F1B-B8D2-87969D3E66E0}");
inline constexpr TGUID Generic = MakeGUID("{DB6DD866-611D-4DC4-B46F-459CF8F02ECD}");
inline constexpr TGUID PairedBuffers = MakeGUID("{F4D70F89-B478-4D08-990F-AD03759D0E31}");
inline constexpr TGUID StringStream = MakeGUID("{939000AB-3C12-4A1D-89B5-33DA284E4929}");
inline constexpr TGUID Audio = MakeGUID("{1D5BD085-492E-4979-8F76-9C97D5C3C5B6}");
// An unnamed buffer-stream type that carries the default delivery too.
inline constexpr TGUID UnnamedBufferStream = MakeGUID("{CFDF94D7-5134-49D9-AC65-902BBC1CD140}");
inline constexpr TGUID Clock = MakeGUID("{48CDAF9F-00C7-4B45-999D-4EE25353A952}");
inline constexpr TGUID TimeRanged = MakeGUID("{92419B6E-F281-455A-852F-8253D761E30B}");
// Interfaces every pin, or every buffer-stream pin, declares.
inline constexpr TGUID PinIdentity = MakeGUID("{2BFF1BE1-1698-4CFA-A427-9E0801C5B357}");
inline constexpr TGUID OperationReceiver = MakeGUID("{20ACBC6D-DA0D-4359-8C78-CE0067D009A0}");
}  // namespace streamtype

struct TOWStreamTypeEntry {
  TGUID id;
  std::string name;
  TOWDeliverFunction deliver;  // empty when the type has no default delivery
};

// The registries are process-wide and guarded; the built-in types are
// registered before first use.
void OWRegisterStreamTypeName(const TGUID& id, const std::string& name);
void OWRegisterDefaultDeliver(const TGUID& id, TOWDeliverFunction deliver);
// The name of a registered type, or its GUID text.
std::string OWStreamTypeName(const TGUID& id);
TOWDeliverFunction OWDefaultDeliver(const TGUID& id);

using TOWConverterFactory = std::function<TOWFormatConverter*(vcl::TComponent* owner)>;
struct TOWConverterEntry {
  TGUID from;
  TGUID to;
  std::string className;
  TOWConverterFactory create;
};
// Registering an existing (from, to) pair replaces its converter.
void OWRegisterConverter(const TGUID& from, const TGUID& to, std::string className,
                         TOWConverterFactory create);
// A copy of the converter registry, in registration order.
std::vector<TOWConverterEntry> OWConverters();
