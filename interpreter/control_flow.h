// IF, GOTO, GOSUB, RETURN, FOR and NEXT, and the one control stack of seven
// frames that GOSUB and FOR share. Each GOSUB level has its own a to z.
#pragma once
#include <cstdint>

constexpr int CONTROL_STACK_DEPTH = 7;
constexpr uint16_t FRAME_GOSUB = 1;
constexpr uint16_t FRAME_FOR = 2;

// 128 bytes, a power of two, so that finding the top frame takes a shift
// rather than a multiplication.
struct alignas(128) ControlFrame {
  uint16_t kind;              // FRAME_GOSUB, FRAME_FOR, or 0 if never used
  uint8_t* resume_position;   // GOSUB: after its expression; FOR: after the statement
  uint8_t* resume_landing;    // the statement that runs from resume_position on
  uint16_t resume_line;       // the stored line of resume_landing when it is a later one, else 0
  bool resumes_typed;         // resume_position is in line_buffer
  uint32_t resume_serial;     // line_buffer_serial when resume_position is in line_buffer
  int16_t* saved_locals;      // GOSUB: the set locals named before the call
  int16_t local_vars[26];     // GOSUB: a to z of the subroutine level
  uint8_t* for_variable;      // FOR: the loop variable's location
  int16_t for_limit;          // FOR
  int16_t for_step;           // FOR
};

extern ControlFrame control_stack[CONTROL_STACK_DEPTH];
// Frames in use; the top frame is control_stack[control_depth - 1].
extern int control_depth;

// Empties the stack and clears every slot, for a reset of the runtime.
void reset_control_stack();

// Drops every frame, and with them the subroutine level a to z name, since
// each frame holds a position (and a FOR frame the location of its variable,
// which may be an array element) that a change of the stored lines may have
// moved. The slots keep their contents.
void forget_control_frames();

// The statements on the statement loop's cursor: each takes the position
// just past its token and returns where execution goes on. RETURN and NEXT
// also take their [statement]'s start, CONT's position should they go back
// into the typed line.
uint8_t* if_at(uint8_t* p);
uint8_t* goto_at(uint8_t* p);
uint8_t* gosub_at(uint8_t* p);
uint8_t* return_at(uint8_t* p, uint8_t* statement);
uint8_t* for_at(uint8_t* p);
uint8_t* next_at(uint8_t* p, uint8_t* statement);
