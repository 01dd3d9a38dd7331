// The game's text styles, registered with the font maker by the start-up and
// the game director. The identifiers are fixed once: windows and screens
// find their fonts by them.
#pragma once

#include "engine/core/glib_object.h"

// Nothing in the text window or its controls reads this identifier; only the identifiers below
// that those files name are tied to a use here.
constexpr GUID STYLEID_Outline10 = GuidFromText("{B34FF71A-5266-4831-88F2-FAD1303BC9E5}");
// The save preview's page text and its ruby: the 10-pixel outline face with
// the message text's marks and long dash, and with an emphasis dot, to its
// scale.
constexpr GUID STYLEID_PreviewText = GuidFromText("{81662799-4268-489A-A196-DEC20792F097}");
constexpr GUID STYLEID_PreviewRuby = GuidFromText("{954B3210-0C91-4D73-ADCB-9C9E3AFF7880}");
constexpr GUID STYLEID_Outline12 = GuidFromText("{36F2AB7E-1850-4025-88CB-7C72B2BBDCEC}");
constexpr GUID STYLEID_Outline16 = GuidFromText("{6A6EDF39-DC20-45D5-9A4F-025DE06ADFA3}");
constexpr GUID STYLEID_Preview16 = GuidFromText("{9539D207-140D-49A1-9C4E-C65677F9936B}");
constexpr GUID STYLEID_Gradient16 = GuidFromText("{BF9861F3-B313-470A-BA9A-7923A5251487}");
constexpr GUID STYLEID_Outline20 = GuidFromText("{35017878-59E4-4E4E-A444-1FC91152DA01}");
// The message text starts with this style and the narration ruby. SetName keeps it, with the other
// ruby, for a named speaker that matches no fixed name.
constexpr GUID STYLEID_MsgNarration = GuidFromText("{AD2EF0E0-C3AA-4741-9C9B-0B975097180B}");
// The default style of the name plate. SelectSpeakerStyle keeps it for a speaker who has no
// message, name and ruby trio of their own.
constexpr GUID STYLEID_NameOther = GuidFromText("{76CF03E7-2032-4AC5-A6B6-D557771AEC4C}");
constexpr GUID STYLEID_RubyNarration = GuidFromText("{DB7B44D7-D64F-4E26-9878-0AC37AA2AEAC}");
// Each fixed speaker's message, name and ruby identifiers are chosen together by
// SelectSpeakerStyle. The name style always takes the same ruby as the message.
constexpr GUID STYLEID_MsgHero = GuidFromText("{F13CD748-86CE-4465-911C-4C951FE2EC88}");
constexpr GUID STYLEID_NameHero = GuidFromText("{55CD830A-4714-45C6-A242-F4AEDFB0A1B7}");
constexpr GUID STYLEID_RubyHero = GuidFromText("{0B1E7213-C03A-4CE3-9679-A3208D6B41D0}");
constexpr GUID STYLEID_MsgHeroine1 = GuidFromText("{F0153384-36E9-469B-861C-E630B1161A20}");
constexpr GUID STYLEID_NameHeroine1 = GuidFromText("{028B64DA-EC43-4C0D-A0FA-026DA17F4104}");
constexpr GUID STYLEID_RubyHeroine1 = GuidFromText("{A328A58B-8772-4BEA-A5EA-1AE3AA9E0824}");
constexpr GUID STYLEID_MsgHeroine2 = GuidFromText("{F1369FA7-FDE1-4E4F-8127-31D52695A789}");
constexpr GUID STYLEID_NameHeroine2 = GuidFromText("{B4AED4A7-0DED-464B-A7FD-1566D51DED80}");
constexpr GUID STYLEID_RubyHeroine2 = GuidFromText("{0AF042DD-D0CD-4D3B-9C3E-A10EE588C559}");
constexpr GUID STYLEID_MsgAt = GuidFromText("{CEAEEF1C-B268-489B-A2E4-6EA70072866F}");
constexpr GUID STYLEID_NameAt = GuidFromText("{7F5E3BB9-EC92-45A7-BA79-1554DD1EDDC4}");
constexpr GUID STYLEID_RubyAt = GuidFromText("{B0493764-332D-4BFD-83D4-E0F8E4F7C0BC}");
// These two, and their rubies, are read only from SetName's viewpoint table: for person 3 and 4
// when no name is shown and the frame type is not 0.
constexpr GUID STYLEID_MsgPerson3 = GuidFromText("{B4278508-529C-4671-8B5B-C09EB0DBDB2B}");
constexpr GUID STYLEID_MsgPerson4 = GuidFromText("{6B0C39A9-EE34-4B14-873B-D0172D7D8841}");
constexpr GUID STYLEID_RubyPerson3 = GuidFromText("{C3D77397-89A8-49D9-885E-E587BD7A1A7E}");
constexpr GUID STYLEID_RubyPerson4 = GuidFromText("{DCE6F4D7-3424-41FF-9031-BCD711A24535}");
// The ruby for any named speaker without a trio. An empty true name gets the narration ruby
// instead.
constexpr GUID STYLEID_RubyOther = GuidFromText("{FD49D3FB-BA88-479E-AB83-D2F789ACA05E}");
// The text window builds one shadow style from this pair with spacing 6. It lays that style under
// both the message and the name text as their underlay font.
constexpr GUID STYLEID_MsgShadow = GuidFromText("{4D58097F-6065-4EA9-BCA3-DE40D4F3FD2A}");
constexpr GUID STYLEID_NameShadow = GuidFromText("{8C0F2F2C-1007-4A25-A624-AE38F9291CAE}");
constexpr GUID STYLEID_Choice = GuidFromText("{D88B8C4A-B450-4673-8008-555B8CCABA75}");
constexpr GUID STYLEID_ChoiceAlt = GuidFromText("{EEBE2D2F-CB37-4C64-9490-D34B4A4D128E}");
