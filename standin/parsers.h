// Parsers and editors of every file the stand-in reads or writes, one header
// per format. They work on text buffers only (no I/O), so that tests and fuzz
// targets can call them directly. The syntax of each file is described in
// standin/README.md.
#pragma once

#include "codes.h"
#include "compact_record.h"
#include "hook_text.h"
#include "ini_document.h"
#include "key_value_file.h"
#include "line_reader.h"
#include "name_value_table.h"
#include "service_file.h"
#include "settings_file.h"
#include "shares_table.h"
#include "volume_table.h"
