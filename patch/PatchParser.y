/* The grammar of the patch text: instrument files (VuRU_Program), multi files (VuRU_Bank),
 * module presets (VuRU_Preset) and drum kits (TamboraPatch). It fixes the order of every attribute
 * and child element (but a drum slot's attributes); it is not a general XML reader.
 *
 * The actions do three things only: copy each quoted attribute value onto the string stack the
 * moment it has been read, gather V elements into name/value lists, and call the builder. An
 * action in the middle of a rule is an empty rule of its own at that place, which fixes both when
 * the builder is called and how deep the stack grows (a bank's programs and an Automation's
 * objects are right-recursive: one entry each until the end tag).
 *
 * Every list is freed exactly once: Apply hands it to the builder and nulls its stack slot, so
 * that an error which later abandons the parse does not free it again through %destructor.
 * Error recovery happens only inside value lists (the one `error` rule). */

%require "3.8"
%define api.pure full
%define api.prefix {patchparse_}
%define api.token.prefix {PATCH_}
%parse-param {PatchBuilder& builder} {PatchReadContext& ctx}
%lex-param {PatchReadContext& ctx}
%expect 0

%code requires {
#include "patch/NameValueList.h"
class PatchBuilder;
class PatchReadContext;
}

%code top {
// The stacks start with 200 entries and double up to 1000; a push reaching 1000 overflows.
#define YYINITDEPTH 200
#define YYMAXDEPTH 1000
}

%code {
#include <cstring>

#include "patch/PatchBuilder.h"

namespace {

int patchparse_lex(PATCHPARSE_STYPE* value, PatchReadContext& ctx)
{
    // Every terminal carries the text of the last quoted value; only STRING's is used.
    const int token = PatchScanner(*ctx.builder, ctx);
    value->text = ctx.tokenValue;
    return token;
}

void patchparse_error(PatchBuilder&, PatchReadContext& ctx, const char* message)
{
    ctx.ReportParseError(std::strcmp(message, "memory exhausted") == 0 ? "parser stack overflow"
                                                                      : "parse error");
}

// Hands the list in a stack slot to the builder and empties the slot.
void Apply(PatchBuilder& builder, int kind, int code, NameValueList*& slot)
{
    NameValueList* list = slot;
    slot = nullptr;
    builder.SetElementParameter(kind, code, list);
}

// Joins two lists held in stack slots; both slots are emptied.
NameValueList* Join(NameValueList*& first, NameValueList*& second)
{
    NameValueList* joined = ConcatNameValueLists(first, second);
    first = nullptr;
    second = nullptr;
    return joined;
}

} // namespace
}

%union {
    const char* text;
    NameValuePair* pair;
    NameValueList* list;
}

%destructor { DeleteNameValuePair($$); } <pair>
%destructor { DeleteNameValueList($$); } <list>

/* Codes and spellings of the scanner. */
%token <text> STRING 258 "quoted value"

%token PI_OPEN 259 "<?"
%token PI_CLOSE 260 "?>"
%token LT 261 "<"
%token GT 262 ">"
%token END_OPEN 263 "</"
%token EMPTY_CLOSE 264 "/>"
%token KW_xml 265 "xml"
%token KW_VuRU_Bank 266 "VuRU_Bank"
%token KW_VuRU_Program 267 "VuRU_Program"
%token KW_VuRU_Group 268 "VuRU_Group"
%token KW_VuRU_Zone 269 "VuRU_Zone"
%token KW_VuRU_IntMod 270 "VuRU_IntMod"
%token KW_VuRU_ExtMod 271 "VuRU_ExtMod"
%token KW_VuRU_StatMod 272 "VuRU_StatMod"
%token KW_VuRU_Preset 273 "VuRU_Preset"
%token KW_Loop 274 "Loop"
%token KW_name 275 "name"
%token KW_index 276 "index"
%token KW_type 277 "type"
%token KW_groupIdx 278 "groupIdx"
%token KW_version 279 "version"
%token KW_V 280 "V"
%token KW_value 281 "value"
%token KW_PlayPosOffset 282 "PlayPosOffset"
%token KW_LoopOffset 283 "LoopOffset"
%token KW_Filter 284 "Filter"
%token KW_Grain 285 "Grain"
%token KW_StartCriteria 286 "StartCriteria"
%token KW_FXCompressor 287 "FXCompressor"
%token KW_FXInverter 288 "FXInverter"
%token KW_FXLoFi 289 "FXLoFi"
%token KW_FXShaper 290 "FXShaper"
%token KW_FXStereo 291 "FXStereo"
%token KW_FXFilter 292 "FXFilter"
%token KW_FXDistortion 293 "FXDistortion"
%token KW_FXDelay 294 "FXDelay"
%token KW_FXChorus 295 "FXChorus"
%token KW_FXFlanger 296 "FXFlanger"
%token KW_FXPhaser 297 "FXPhaser"
%token KW_FXReverb 298 "FXReverb"
%token KW_Polyphony 299 "Polyphony"
%token KW_VoiceGroup 300 "VoiceGroup"
%token KW_GroupStart 301 "GroupStart"
%token KW_LFO 302 "LFO"
%token KW_Envelope 303 "Envelope"
%token KW_Arpegg 304 "Arpegg"
%token KW_EnvFollow 305 "EnvFollow"
%token KW_Glide 306 "Glide"
%token KW_XSync 307 "XSync"
%token KW_ModTable 308 "ModTable"
%token KW_Groups 309 "Groups"
%token KW_Zones 310 "Zones"
%token KW_Loops 311 "Loops"
%token KW_IntModulators 312 "IntModulators"
%token KW_ExtModulators 313 "ExtModulators"
%token KW_StatModulators 314 "StatModulators"
%token KW_Parameters 315 "Parameters"
%token KW_SendLevels 316 "SendLevels"
%token KW_Sample 317 "Sample"
%token KW_Automation 318 "Automation"
%token KW_AutObj 319 "AutObj"
%token KW_TamboraPatch 320 "TamboraPatch"
%token KW_volume 321 "volume"
%token KW_SampleSlot 322 "SampleSlot"
%token KW_label 323 "label"
%token KW_pan 324 "pan"
%token KW_output 325 "output"
%token KW_muteGroup 326 "muteGroup"
%token KW_midiChannel 327 "midiChannel"
%token KW_rootKey 328 "rootKey"
%token KW_status 329 "status"
%token KW_lowKey 330 "lowKey"
%token KW_highKey 331 "highKey"
%token KW_vattack 332 "vattack"
%token KW_vhold 333 "vhold"
%token KW_vdecay 334 "vdecay"
%token KW_vsustain 335 "vsustain"
%token KW_vrelease 336 "vrelease"
%token KW_pdecay1 337 "pdecay1"
%token KW_pdecay2 338 "pdecay2"
%token KW_pbreak 339 "pbreak"
%token KW_pamount 340 "pamount"
%token KW_pitch 341 "pitch"
%token KW_fxstart 342 "fxstart"
%token KW_fxlength 343 "fxlength"
%token KW_fxcount 344 "fxcount"
%token KW_sstart 345 "sstart"
%token KW_fxstartUnit 346 "fxstartUnit"
%token KW_fxlengthUnit 347 "fxlengthUnit"
%token KW_sstartUnit 348 "sstartUnit"
%token KW_tuningUnit 349 "tuningUnit"
%token KW_masterAmount 350 "masterAmount"
%token KW_modPresetName 351 "modPresetName"
%token KW_modSrc0 352 "modSrc0"
%token KW_modDest0 353 "modDest0"
%token KW_modAmt0 354 "modAmt0"
%token KW_modSrc1 355 "modSrc1"
%token KW_modDest1 356 "modDest1"
%token KW_modAmt1 357 "modAmt1"
%token KW_modSrc2 358 "modSrc2"
%token KW_modDest2 359 "modDest2"
%token KW_modAmt2 360 "modAmt2"
%token KW_modSrc3 361 "modSrc3"
%token KW_modDest3 362 "modDest3"
%token KW_modAmt3 363 "modAmt3"
%token KW_modSrc4 364 "modSrc4"
%token KW_modDest4 365 "modDest4"
%token KW_modAmt4 366 "modAmt4"
%token KW_modSrc5 367 "modSrc5"
%token KW_modDest5 368 "modDest5"
%token KW_modAmt5 369 "modAmt5"
%token KW_modSrc6 370 "modSrc6"
%token KW_modDest6 371 "modDest6"
%token KW_modAmt6 372 "modAmt6"
%token KW_modSrc7 373 "modSrc7"
%token KW_modDest7 374 "modDest7"
%token KW_modAmt7 375 "modAmt7"
%token KW_waveshaper 376 "waveshaper"
%token KW_bitreduction 377 "bitreduction"
%token KW_file 378 "file"
%token KW_lowVelo 379 "lowVelo"
%token KW_highVelo 380 "highVelo"
%token KW_layerVolume 381 "layerVolume"

%type <pair> value_entry
%type <list> value_list parameters sample_values
%type <list> send_levels_element play_pos_offset_element loop_offset_element grain_element filter_element fx_delay_element fx_chorus_element fx_flanger_element fx_phaser_element fx_reverb_element fx_compressor_element fx_inverter_element fx_lofi_element fx_shaper_element fx_stereo_element fx_distortion_element
%type <list> fx_filter_element start_criteria_element voice_group_element
%type <list> ext_mod_element stat_mod_element int_mod_element modulator_kind
%type <list> lfo_element envelope_element arpegg_element env_follow_element glide_element x_sync_element
%type <text> slot_keyword
%type <pair> slot_attribute
%type <list> slot_attribute_list

%%

/* Document and declaration. After the root element only the end of input may follow. */

patch_document
    : xml_declaration program_element
    | xml_declaration bank_element
    | xml_declaration preset_element
    | xml_declaration kit_element
    ;

xml_declaration
    : "<?" "xml" "version" '=' STRING "?>"
    ;

/* Values. An entry from `error` (none) is not added to its list. */

parameters
    : "<" "Parameters" ">" value_list "</" "Parameters" ">"  { $$ = $4; }
    ;

sample_values
    : "<" "Sample" ">" value_list "</" "Sample" ">"  { $$ = $4; }
    ;

value_list
    : value_entry             { $$ = NewNameValueList($1); }
    | value_list value_entry  { $$ = AppendNameValuePair($1, $2); }
    ;

value_entry
    : "<" "V" "name" '=' STRING { ctx.PushString($5); } "value" '=' STRING { ctx.PushString($9); } value_end
          { $$ = ctx.PopNameValuePair(); }
    | error  { $$ = nullptr; }
    ;

value_end
    : "/>"
    | ">" "</" "V" ">"
    ;

/* Versioned module elements, each in three forms (with values, start and end tag with nothing
 * between, empty-element tag); every form pushes exactly one string, the version. */

send_levels_head
    : "<" "SendLevels" "version" '=' STRING  { ctx.PushString($5); }
    ;
send_levels_open : send_levels_head ">" ;
send_levels_empty : send_levels_head "/>" ;
send_levels_close : "</" "SendLevels" ">" ;
send_levels_element
    : send_levels_open value_list send_levels_close  { $$ = $2; $2 = nullptr; }
    | send_levels_open send_levels_close             { $$ = nullptr; }
    | send_levels_empty                        { $$ = nullptr; }
    ;

play_pos_offset_head
    : "<" "PlayPosOffset" "version" '=' STRING  { ctx.PushString($5); }
    ;
play_pos_offset_open : play_pos_offset_head ">" ;
play_pos_offset_empty : play_pos_offset_head "/>" ;
play_pos_offset_close : "</" "PlayPosOffset" ">" ;
play_pos_offset_element
    : play_pos_offset_open value_list play_pos_offset_close  { $$ = $2; $2 = nullptr; }
    | play_pos_offset_open play_pos_offset_close             { $$ = nullptr; }
    | play_pos_offset_empty                        { $$ = nullptr; }
    ;

loop_offset_head
    : "<" "LoopOffset" "version" '=' STRING  { ctx.PushString($5); }
    ;
loop_offset_open : loop_offset_head ">" ;
loop_offset_empty : loop_offset_head "/>" ;
loop_offset_close : "</" "LoopOffset" ">" ;
loop_offset_element
    : loop_offset_open value_list loop_offset_close  { $$ = $2; $2 = nullptr; }
    | loop_offset_open loop_offset_close             { $$ = nullptr; }
    | loop_offset_empty                        { $$ = nullptr; }
    ;

grain_head
    : "<" "Grain" "version" '=' STRING  { ctx.PushString($5); }
    ;
grain_open : grain_head ">" ;
grain_empty : grain_head "/>" ;
grain_close : "</" "Grain" ">" ;
grain_element
    : grain_open value_list grain_close  { $$ = $2; $2 = nullptr; }
    | grain_open grain_close             { $$ = nullptr; }
    | grain_empty                        { $$ = nullptr; }
    ;

filter_head
    : "<" "Filter" "version" '=' STRING  { ctx.PushString($5); }
    ;
filter_open : filter_head ">" ;
filter_empty : filter_head "/>" ;
filter_close : "</" "Filter" ">" ;
filter_element
    : filter_open value_list filter_close  { $$ = $2; $2 = nullptr; }
    | filter_open filter_close             { $$ = nullptr; }
    | filter_empty                        { $$ = nullptr; }
    ;

fx_delay_head
    : "<" "FXDelay" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_delay_open : fx_delay_head ">" ;
fx_delay_empty : fx_delay_head "/>" ;
fx_delay_close : "</" "FXDelay" ">" ;
fx_delay_element
    : fx_delay_open value_list fx_delay_close  { $$ = $2; $2 = nullptr; }
    | fx_delay_open fx_delay_close             { $$ = nullptr; }
    | fx_delay_empty                        { $$ = nullptr; }
    ;

fx_chorus_head
    : "<" "FXChorus" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_chorus_open : fx_chorus_head ">" ;
fx_chorus_empty : fx_chorus_head "/>" ;
fx_chorus_close : "</" "FXChorus" ">" ;
fx_chorus_element
    : fx_chorus_open value_list fx_chorus_close  { $$ = $2; $2 = nullptr; }
    | fx_chorus_open fx_chorus_close             { $$ = nullptr; }
    | fx_chorus_empty                        { $$ = nullptr; }
    ;

fx_flanger_head
    : "<" "FXFlanger" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_flanger_open : fx_flanger_head ">" ;
fx_flanger_empty : fx_flanger_head "/>" ;
fx_flanger_close : "</" "FXFlanger" ">" ;
fx_flanger_element
    : fx_flanger_open value_list fx_flanger_close  { $$ = $2; $2 = nullptr; }
    | fx_flanger_open fx_flanger_close             { $$ = nullptr; }
    | fx_flanger_empty                        { $$ = nullptr; }
    ;

fx_phaser_head
    : "<" "FXPhaser" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_phaser_open : fx_phaser_head ">" ;
fx_phaser_empty : fx_phaser_head "/>" ;
fx_phaser_close : "</" "FXPhaser" ">" ;
fx_phaser_element
    : fx_phaser_open value_list fx_phaser_close  { $$ = $2; $2 = nullptr; }
    | fx_phaser_open fx_phaser_close             { $$ = nullptr; }
    | fx_phaser_empty                        { $$ = nullptr; }
    ;

fx_reverb_head
    : "<" "FXReverb" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_reverb_open : fx_reverb_head ">" ;
fx_reverb_empty : fx_reverb_head "/>" ;
fx_reverb_close : "</" "FXReverb" ">" ;
fx_reverb_element
    : fx_reverb_open value_list fx_reverb_close  { $$ = $2; $2 = nullptr; }
    | fx_reverb_open fx_reverb_close             { $$ = nullptr; }
    | fx_reverb_empty                        { $$ = nullptr; }
    ;

fx_compressor_head
    : "<" "FXCompressor" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_compressor_open : fx_compressor_head ">" ;
fx_compressor_empty : fx_compressor_head "/>" ;
fx_compressor_close : "</" "FXCompressor" ">" ;
fx_compressor_element
    : fx_compressor_open value_list fx_compressor_close  { $$ = $2; $2 = nullptr; }
    | fx_compressor_open fx_compressor_close             { $$ = nullptr; }
    | fx_compressor_empty                        { $$ = nullptr; }
    ;

fx_inverter_head
    : "<" "FXInverter" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_inverter_open : fx_inverter_head ">" ;
fx_inverter_empty : fx_inverter_head "/>" ;
fx_inverter_close : "</" "FXInverter" ">" ;
fx_inverter_element
    : fx_inverter_open value_list fx_inverter_close  { $$ = $2; $2 = nullptr; }
    | fx_inverter_open fx_inverter_close             { $$ = nullptr; }
    | fx_inverter_empty                        { $$ = nullptr; }
    ;

fx_lofi_head
    : "<" "FXLoFi" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_lofi_open : fx_lofi_head ">" ;
fx_lofi_empty : fx_lofi_head "/>" ;
fx_lofi_close : "</" "FXLoFi" ">" ;
fx_lofi_element
    : fx_lofi_open value_list fx_lofi_close  { $$ = $2; $2 = nullptr; }
    | fx_lofi_open fx_lofi_close             { $$ = nullptr; }
    | fx_lofi_empty                        { $$ = nullptr; }
    ;

fx_shaper_head
    : "<" "FXShaper" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_shaper_open : fx_shaper_head ">" ;
fx_shaper_empty : fx_shaper_head "/>" ;
fx_shaper_close : "</" "FXShaper" ">" ;
fx_shaper_element
    : fx_shaper_open value_list fx_shaper_close  { $$ = $2; $2 = nullptr; }
    | fx_shaper_open fx_shaper_close             { $$ = nullptr; }
    | fx_shaper_empty                        { $$ = nullptr; }
    ;

fx_stereo_head
    : "<" "FXStereo" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_stereo_open : fx_stereo_head ">" ;
fx_stereo_empty : fx_stereo_head "/>" ;
fx_stereo_close : "</" "FXStereo" ">" ;
fx_stereo_element
    : fx_stereo_open value_list fx_stereo_close  { $$ = $2; $2 = nullptr; }
    | fx_stereo_open fx_stereo_close             { $$ = nullptr; }
    | fx_stereo_empty                        { $$ = nullptr; }
    ;

fx_distortion_head
    : "<" "FXDistortion" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_distortion_open : fx_distortion_head ">" ;
fx_distortion_empty : fx_distortion_head "/>" ;
fx_distortion_close : "</" "FXDistortion" ">" ;
fx_distortion_element
    : fx_distortion_open value_list fx_distortion_close  { $$ = $2; $2 = nullptr; }
    | fx_distortion_open fx_distortion_close             { $$ = nullptr; }
    | fx_distortion_empty                        { $$ = nullptr; }
    ;

/* FXFilter always leaves two versions: its own below, its Filter's ("0.0" without one) on top.
 * StartCriteria always leaves its index ("0" without one) below its version. */

fx_filter_head
    : "<" "FXFilter" "version" '=' STRING  { ctx.PushString($5); }
    ;
fx_filter_open : fx_filter_head ">" ;
fx_filter_empty : fx_filter_head "/>" ;
fx_filter_close : "</" "FXFilter" ">" ;
fx_filter_element
    : fx_filter_open value_list filter_element fx_filter_close  { $$ = Join($2, $3); }
    | fx_filter_open fx_filter_close  { ctx.PushString("0.0"); $$ = nullptr; }
    | fx_filter_empty                 { ctx.PushString("0.0"); $$ = nullptr; }
    ;

start_criteria_head
    : "<" "StartCriteria" "version" '=' STRING  { ctx.PushString("0"); ctx.PushString($5); }
    | "<" "StartCriteria" "index" '=' STRING { ctx.PushString($5); } "version" '=' STRING
          { ctx.PushString($9); }
    ;
start_criteria_open : start_criteria_head ">" ;
start_criteria_empty : start_criteria_head "/>" ;
start_criteria_close : "</" "StartCriteria" ">" ;
start_criteria_element
    : start_criteria_open value_list start_criteria_close  { $$ = $2; $2 = nullptr; }
    | start_criteria_open start_criteria_close             { $$ = nullptr; }
    | start_criteria_empty                                 { $$ = nullptr; }
    ;

group_start
    : "<" "GroupStart" ">" start_criteria_list "</" "GroupStart" ">"
    ;
start_criteria_list
    : start_criteria_element                      { Apply(builder, 0, 8, $1); }
    | start_criteria_list start_criteria_element  { Apply(builder, 0, 8, $2); }
    ;

/* Containers. Their item lists are left-recursive: each item is complete, and its action has
 * run, before the next begins. */

groups_container
    : "<" "Groups" ">" group_list "</" "Groups" ">"
    | groups_empty
    ;
groups_empty
    : "<" "Groups" ">" "</" "Groups" ">"
    | "<" "Groups" "/>"
    ;
group_list
    : group_element
    | group_list group_element
    ;

zones_container
    : "<" "Zones" ">" zone_list "</" "Zones" ">"
    | zones_empty
    ;
zones_empty
    : "<" "Zones" ">" "</" "Zones" ">"
    | "<" "Zones" "/>"
    ;
zone_list
    : zone_element
    | zone_list zone_element
    ;

loops_container
    : "<" "Loops" ">" loop_list "</" "Loops" ">"
    | loops_empty
    ;
loops_empty
    : "<" "Loops" ">" "</" "Loops" ">"
    | "<" "Loops" "/>"
    ;
loop_list
    : loop_element
    | loop_list loop_element
    ;

int_modulators_container
    : "<" "IntModulators" ">" int_mod_list "</" "IntModulators" ">"
    | int_modulators_empty
    ;
int_modulators_empty
    : "<" "IntModulators" ">" "</" "IntModulators" ">"
    | "<" "IntModulators" "/>"
    ;
int_mod_list
    : int_mod_element  { Apply(builder, 0, 21, $1); }
    | int_mod_list int_mod_element  { Apply(builder, 0, 21, $2); }
    ;

ext_modulators_container
    : "<" "ExtModulators" ">" ext_mod_list "</" "ExtModulators" ">"
    | ext_modulators_empty
    ;
ext_modulators_empty
    : "<" "ExtModulators" ">" "</" "ExtModulators" ">"
    | "<" "ExtModulators" "/>"
    ;
ext_mod_list
    : ext_mod_element  { Apply(builder, 0, 22, $1); }
    | ext_mod_list ext_mod_element  { Apply(builder, 0, 22, $2); }
    ;

stat_modulators_container
    : "<" "StatModulators" ">" stat_mod_list "</" "StatModulators" ">"
    | stat_modulators_empty
    ;
stat_modulators_empty
    : "<" "StatModulators" ">" "</" "StatModulators" ">"
    | "<" "StatModulators" "/>"
    ;
stat_mod_list
    : stat_mod_element  { Apply(builder, 0, 23, $1); }
    | stat_mod_list stat_mod_element  { Apply(builder, 0, 23, $2); }
    ;

/* Indexed elements and modulators. */

loop_element
    : loop_open value_list loop_close  { Apply(builder, 1, 3, $2); }
    ;
loop_open
    : "<" "Loop" "index" '=' STRING { ctx.PushString($5); } "version" '=' STRING { ctx.PushString($9); } ">"
    ;
loop_close : "</" "Loop" ">" ;

voice_group_element
    : voice_group_open value_list voice_group_close  { $$ = $2; $2 = nullptr; }
    ;
voice_group_open
    : "<" "VoiceGroup" "index" '=' STRING { ctx.PushString($5); } "version" '=' STRING { ctx.PushString($9); } ">"
    ;
voice_group_close : "</" "VoiceGroup" ">" ;

ext_mod_element
    : ext_mod_open value_list "</" "VuRU_ExtMod" ">"                    { $$ = $2; $2 = nullptr; }
    | ext_mod_open value_list mod_table_element "</" "VuRU_ExtMod" ">"  { $$ = $2; $2 = nullptr; }
    ;
ext_mod_open
    : "<" "VuRU_ExtMod" "index" '=' STRING { ctx.PushString($5); } "version" '=' STRING { ctx.PushString($9); } ">"
    ;

/* The table is applied before the external modulator that holds it. */
mod_table_element
    : "<" "ModTable" "version" '=' STRING { ctx.PushString($5); } ">" value_list { Apply(builder, 0, 25, $8); }
      "</" "ModTable" ">"
    ;

stat_mod_element
    : "<" "VuRU_StatMod" "index" '=' STRING { ctx.PushString($5); } "version" '=' STRING { ctx.PushString($9); } ">"
      value_list "</" "VuRU_StatMod" ">"
          { $$ = $12; $12 = nullptr; }
    ;

/* Leaves, from the bottom: index, version, kind keyword, kind type, kind version. The list holds
 * the modulator's values, then its kind element's. */
int_mod_element
    : "<" "VuRU_IntMod" "index" '=' STRING { ctx.PushString($5); } "version" '=' STRING { ctx.PushString($9); } ">"
      value_list modulator_kind "</" "VuRU_IntMod" ">"
          { $$ = Join($12, $13); }
    ;

modulator_kind

    : lfo_element  { $$ = $1; $1 = nullptr; }
    | envelope_element  { $$ = $1; $1 = nullptr; }
    | arpegg_element  { $$ = $1; $1 = nullptr; }
    | env_follow_element  { $$ = $1; $1 = nullptr; }
    | glide_element  { $$ = $1; $1 = nullptr; }
    | x_sync_element  { $$ = $1; $1 = nullptr; }
    ;

lfo_element
    : lfo_open value_list lfo_close  { $$ = $2; $2 = nullptr; }
    ;
lfo_open
    : "<" "LFO" { ctx.PushString("LFO"); } "type" '=' STRING { ctx.PushString($6); }
      "version" '=' STRING { ctx.PushString($10); } ">"
    ;
lfo_close : "</" "LFO" ">" ;

envelope_element
    : envelope_open value_list envelope_close  { $$ = $2; $2 = nullptr; }
    ;
envelope_open
    : "<" "Envelope" { ctx.PushString("Envelope"); } "type" '=' STRING { ctx.PushString($6); }
      "version" '=' STRING { ctx.PushString($10); } ">"
    ;
envelope_close : "</" "Envelope" ">" ;

arpegg_element
    : arpegg_open value_list arpegg_close  { $$ = $2; $2 = nullptr; }
    ;
arpegg_open
    : "<" "Arpegg" { ctx.PushString("Arpegg"); } "type" '=' STRING { ctx.PushString($6); }
      "version" '=' STRING { ctx.PushString($10); } ">"
    ;
arpegg_close : "</" "Arpegg" ">" ;

env_follow_element
    : env_follow_open value_list env_follow_close  { $$ = $2; $2 = nullptr; }
    ;
env_follow_open
    : "<" "EnvFollow" { ctx.PushString("EnvFollow"); } "type" '=' STRING { ctx.PushString($6); }
      "version" '=' STRING { ctx.PushString($10); } ">"
    ;
env_follow_close : "</" "EnvFollow" ">" ;

glide_element
    : glide_open value_list glide_close  { $$ = $2; $2 = nullptr; }
    ;
glide_open
    : "<" "Glide" { ctx.PushString("Glide"); } "type" '=' STRING { ctx.PushString($6); }
      "version" '=' STRING { ctx.PushString($10); } ">"
    ;
glide_close : "</" "Glide" ">" ;

x_sync_element
    : x_sync_open value_list x_sync_close  { $$ = $2; $2 = nullptr; }
    ;
x_sync_open
    : "<" "XSync" { ctx.PushString("XSync"); } "type" '=' STRING { ctx.PushString($6); }
      "version" '=' STRING { ctx.PushString($10); } ">"
    ;
x_sync_close : "</" "XSync" ">" ;

/* Automation and polyphony. The automation objects stay on the stack until the end tag. */

automation
    : "<" "Automation" ">" aut_obj_list "</" "Automation" ">"
    ;
aut_obj_list
    : aut_obj_element
    | aut_obj_element aut_obj_list
    ;
aut_obj_element
    : aut_obj_open value_list { Apply(builder, 5, 0, $2); } aut_obj_close
    ;
aut_obj_open
    : "<" "AutObj" "version" '=' STRING { ctx.PushString($5); } ">"
    ;
aut_obj_close : "</" "AutObj" ">" ;

polyphony
    : "<" "Polyphony" ">" voice_group_list "</" "Polyphony" ">"
    ;
voice_group_list
    : voice_group_element                   { Apply(builder, 2, 24, $1); }
    | voice_group_list voice_group_element  { Apply(builder, 2, 24, $2); }
    ;

/* Bank: a multi's root. Its programs are right-recursive, one stack entry each. */

bank_element
    : bank_head bank_programs bank_close
    | bank_head bank_close
    ;
bank_head
    : bank_open parameters  { Apply(builder, 3, 0, $2); }
    ;
bank_open
    : "<" "VuRU_Bank" "name" '=' STRING { ctx.PushString($5); } "version" '=' STRING { ctx.PushString($9); } ">"
          { builder.BeginBankElement(); }
    ;
bank_close
    : "</" "VuRU_Bank" ">"  { builder.EndBankElement(); }
    ;
bank_programs
    : program_element bank_programs
    | program_element
    ;

/* Program: an instrument file's root and a bank's member. */

program_element
    : program_head program_controls program_send_effects program_tail
    | program_head program_controls program_send_effects
      fx_compressor_element { Apply(builder, 2, 9, $4); } program_insert_effects program_tail
    ;
program_head
    : program_open parameters  { Apply(builder, 2, 0, $2); }
    ;
program_open
    : "<" "VuRU_Program" "index" '=' STRING { ctx.PushString($5); } "name" '=' STRING { ctx.PushString($9); }
      "version" '=' STRING { ctx.PushString($13); } ">"
          { builder.BeginProgramElement(); }
    ;
program_controls
    : polyphony
    | automation polyphony
    ;
program_send_effects
    : fx_delay_element { Apply(builder, 2, 16, $1); } fx_chorus_element { Apply(builder, 2, 17, $3); }
      fx_flanger_element { Apply(builder, 2, 18, $5); } fx_phaser_element { Apply(builder, 2, 19, $7); }
      fx_reverb_element
          { Apply(builder, 2, 20, $9); }
    ;
program_insert_effects
    : fx_lofi_element { Apply(builder, 2, 11, $1); } fx_shaper_element { Apply(builder, 2, 12, $3); }
      fx_stereo_element { Apply(builder, 2, 13, $5); } fx_filter_element { Apply(builder, 2, 15, $7); }
      fx_distortion_element
          { Apply(builder, 2, 14, $9); }
    | fx_inverter_element { Apply(builder, 2, 10, $1); } fx_lofi_element { Apply(builder, 2, 11, $3); }
      fx_shaper_element { Apply(builder, 2, 12, $5); } fx_stereo_element { Apply(builder, 2, 13, $7); }
      fx_filter_element { Apply(builder, 2, 15, $9); } fx_distortion_element
          { Apply(builder, 2, 14, $11); }
    ;
program_tail
    : groups_container zones_container program_close
    ;
program_close
    : "</" "VuRU_Program" ">"  { builder.FinishLoadedInstrument(); }
    ;

/* Group. */

group_element
    : group_head group_modules group_inserts group_tail stat_modulators_container group_close
    | group_head group_modules group_inserts group_tail group_close
    ;
group_head
    : group_open parameters  { Apply(builder, 0, 0, $2); }
    ;
group_open
    : "<" "VuRU_Group" "index" '=' STRING { ctx.PushString($5); } "name" '=' STRING { ctx.PushString($9); }
      "version" '=' STRING { ctx.PushString($13); } ">"
          { builder.BeginGroupElement(); }
    ;
group_close
    : "</" "VuRU_Group" ">"  { builder.EndGroupElement(); }
    ;
group_modules
    : automation play_pos_offset_element { Apply(builder, 0, 4, $2); }
      loop_offset_element { Apply(builder, 0, 5, $4); } send_levels_element { Apply(builder, 0, 1, $6); }
      group_playback filter_element { Apply(builder, 0, 6, $9); } fx_compressor_element
          { Apply(builder, 0, 9, $11); }
    | play_pos_offset_element { Apply(builder, 0, 4, $1); }
      loop_offset_element { Apply(builder, 0, 5, $3); } send_levels_element { Apply(builder, 0, 1, $5); }
      group_playback filter_element { Apply(builder, 0, 6, $8); } fx_compressor_element
          { Apply(builder, 0, 9, $10); }
    ;
group_playback
    : grain_element  { Apply(builder, 0, 7, $1); }
    | start_criteria_element { Apply(builder, 0, 8, $1); } grain_element  { Apply(builder, 0, 7, $3); }
    | group_start grain_element  { Apply(builder, 0, 7, $2); }
    ;
group_inserts
    : fx_lofi_element { Apply(builder, 0, 11, $1); } fx_shaper_element { Apply(builder, 0, 12, $3); }
      fx_stereo_element
          { Apply(builder, 0, 13, $5); }
    | fx_inverter_element { Apply(builder, 0, 10, $1); } fx_lofi_element { Apply(builder, 0, 11, $3); }
      fx_shaper_element { Apply(builder, 0, 12, $5); } fx_stereo_element
          { Apply(builder, 0, 13, $7); }
    ;
group_tail
    : fx_distortion_element { Apply(builder, 0, 14, $1); } int_modulators_container ext_modulators_container
    | fx_filter_element { Apply(builder, 0, 15, $1); } fx_distortion_element { Apply(builder, 0, 14, $3); }
      int_modulators_container ext_modulators_container
    ;

/* Zone. */

zone_element
    : zone_open parameters { Apply(builder, 1, 0, $2); } loops_container
      sample_values { Apply(builder, 1, 2, $5); } zone_close
    ;
zone_open
    : "<" "VuRU_Zone" "index" '=' STRING { ctx.PushString($5); } "groupIdx" '=' STRING { ctx.PushString($9); }
      "version" '=' STRING { ctx.PushString($13); } ">"
          { builder.BeginZoneElement(); }
    ;
zone_close
    : "</" "VuRU_Zone" ">"  { builder.EndZoneElement(); }
    ;

/* Module preset: one module element under VuRU_Preset. A ModTable has no apply of its own here;
 * its inner one is the only one. */

preset_element
    : preset_open preset_module preset_close
    ;
preset_open
    : "<" "VuRU_Preset" "version" '=' STRING { ctx.PushString($5); } ">"  { builder.BeginPreset(); }
    ;
preset_close
    : "</" "VuRU_Preset" ">"  { builder.EndPreset(); }
    ;
preset_module
    : fx_compressor_element  { Apply(builder, 4, 9, $1); }
    | fx_inverter_element  { Apply(builder, 4, 10, $1); }
    | fx_lofi_element  { Apply(builder, 4, 11, $1); }
    | fx_shaper_element  { Apply(builder, 4, 12, $1); }
    | fx_stereo_element  { Apply(builder, 4, 13, $1); }
    | fx_distortion_element  { Apply(builder, 4, 14, $1); }
    | fx_filter_element  { Apply(builder, 4, 15, $1); }
    | fx_delay_element  { Apply(builder, 4, 16, $1); }
    | fx_chorus_element  { Apply(builder, 4, 17, $1); }
    | fx_flanger_element  { Apply(builder, 4, 18, $1); }
    | fx_phaser_element  { Apply(builder, 4, 19, $1); }
    | fx_reverb_element  { Apply(builder, 4, 20, $1); }
    | grain_element  { Apply(builder, 4, 7, $1); }
    | filter_element  { Apply(builder, 4, 6, $1); }
    | int_mod_element  { Apply(builder, 4, 21, $1); }
    | mod_table_element
    ;


/* Drum kits: one TamboraPatch holding drum slots (SampleSlot), each holding sample layers
 * (Sample). A slot's start tag takes its attributes in any order and any number; they travel to
 * BeginKitSlot as one list, which the builder owns from that call on. No kit rule recovers from
 * an error: a syntax error abandons the parse. The two root forms part at the keyword after the
 * name value, which is the lookahead of the name's push. */

kit_element
    : kit_open slot_list kit_close
    ;

kit_open
    : "<" "TamboraPatch" "name" '=' STRING { ctx.PushString($5); }
      "version" '=' STRING { ctx.PushString($9); } ">"  { builder.BeginKit(0); }
    | "<" "TamboraPatch" "name" '=' STRING { ctx.PushString($5); }
      "volume" '=' STRING { ctx.PushString($9); }
      "version" '=' STRING { ctx.PushString($13); } ">"  { builder.BeginKit(1); }
    ;

kit_close
    : "</" "TamboraPatch" ">"  { builder.EndKit(); }
    ;

slot_list
    : slot_element
    | slot_list slot_element
    ;

slot_element
    : slot_open layer_list slot_close
    ;

slot_open
    : "<" "SampleSlot" "index" '=' STRING { ctx.PushString($5); } slot_attribute_list ">"
          {
              NameValueList* list = $7;
              $7 = nullptr;
              builder.BeginKitSlot(list);
          }
    ;

slot_close
    : "</" "SampleSlot" ">"  { builder.EndKitSlot(); }
    ;

layer_list
    : layer_element
    | layer_list layer_element
    ;

layer_element
    : layer_head layer_end
    ;

layer_head
    : "<" "Sample" "file" '=' STRING { ctx.PushString($5); } "lowVelo" '=' STRING { ctx.PushString($9); }
      "highVelo" '=' STRING { ctx.PushString($13); } "layerVolume" '=' STRING  { ctx.PushString($17); }
    ;

layer_end
    : "/>"                   { builder.AddKitSample(); }
    | ">" "</" "Sample" ">"  { builder.AddKitSample(); }
    ;

slot_attribute_list
    : slot_attribute                      { $$ = NewNameValueList($1); }
    | slot_attribute_list slot_attribute  { $$ = AppendNameValuePair($1, $2); }
    ;

slot_attribute
    : slot_keyword '=' STRING
          {
              ctx.PushString($1);
              ctx.PushString($3);
              $$ = ctx.PopNameValuePair();
          }
    ;

slot_keyword
    : "label"         { $$ = "label"; }
    | "volume"        { $$ = "volume"; }
    | "pan"           { $$ = "pan"; }
    | "output"        { $$ = "output"; }
    | "muteGroup"     { $$ = "muteGroup"; }
    | "midiChannel"   { $$ = "midiChannel"; }
    | "rootKey"       { $$ = "rootKey"; }
    | "status"        { $$ = "status"; }
    | "lowKey"        { $$ = "lowKey"; }
    | "highKey"       { $$ = "highKey"; }
    | "vattack"       { $$ = "vattack"; }
    | "vhold"         { $$ = "vhold"; }
    | "vdecay"        { $$ = "vdecay"; }
    | "vsustain"      { $$ = "vsustain"; }
    | "vrelease"      { $$ = "vrelease"; }
    | "pdecay1"       { $$ = "pdecay1"; }
    | "pdecay2"       { $$ = "pdecay2"; }
    | "pbreak"        { $$ = "pbreak"; }
    | "pamount"       { $$ = "pamount"; }
    | "pitch"         { $$ = "pitch"; }
    | "fxstart"       { $$ = "fxstart"; }
    | "fxlength"      { $$ = "fxlength"; }
    | "fxcount"       { $$ = "fxcount"; }
    | "sstart"        { $$ = "sstart"; }
    | "fxstartUnit"   { $$ = "fxstartUnit"; }
    | "fxlengthUnit"  { $$ = "fxlengthUnit"; }
    | "sstartUnit"    { $$ = "sstartUnit"; }
    | "tuningUnit"    { $$ = "tuningUnit"; }
    | "masterAmount"  { $$ = "masterAmount"; }
    | "modPresetName" { $$ = "modPresetName"; }
    | "modSrc0"       { $$ = "modSrc0"; }
    | "modSrc1"       { $$ = "modSrc1"; }
    | "modSrc2"       { $$ = "modSrc2"; }
    | "modSrc3"       { $$ = "modSrc3"; }
    | "modSrc4"       { $$ = "modSrc4"; }
    | "modSrc5"       { $$ = "modSrc5"; }
    | "modSrc6"       { $$ = "modSrc6"; }
    | "modSrc7"       { $$ = "modSrc7"; }
    | "modDest0"      { $$ = "modDest0"; }
    | "modDest1"      { $$ = "modDest1"; }
    | "modDest2"      { $$ = "modDest2"; }
    | "modDest3"      { $$ = "modDest3"; }
    | "modDest4"      { $$ = "modDest4"; }
    | "modDest5"      { $$ = "modDest5"; }
    | "modDest6"      { $$ = "modDest6"; }
    | "modDest7"      { $$ = "modDest7"; }
    | "modAmt0"       { $$ = "modAmt0"; }
    | "modAmt1"       { $$ = "modAmt1"; }
    | "modAmt2"       { $$ = "modAmt2"; }
    | "modAmt3"       { $$ = "modAmt3"; }
    | "modAmt4"       { $$ = "modAmt4"; }
    | "modAmt5"       { $$ = "modAmt5"; }
    | "modAmt6"       { $$ = "modAmt6"; }
    | "modAmt7"       { $$ = "modAmt7"; }
    | "waveshaper"    { $$ = "waveshaper"; }
    | "bitreduction"  { $$ = "bitreduction"; }
    ;

%%
