/*
 * The table of every character set the library knows, linking the encoding
 * numbers of the unicode layer to the names ICU and iconv understand, and the
 * lookups over it. Names found once are cached (in any letter case).
 */
#include "unicode.h"

#include "hashTable.h"
#include "codeset.h"
#include "log.h"
#include "panic.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

// Each row ties one set of spellings to one encoding value. Name lookups find a row index and give
// its value only when supported is true. An unsupported row still claims its names ahead of every
// later row: "EUC-JP" finds row 18 and gives ENCODING_UNKNOWN. Value-to-name lookups take the
// first row carrying the value.
typedef struct UnicodeEncodingRow {
   int32_t mibEnum;         /* IANA MIBenum, -1 when IANA does not list it */
   // Only the code-page step reads this field. Digits after "windows-" parse to zero or more, so
   // -1 never matches. Where rows share a code page the first wins: "windows-936" finds row 115,
   // GBK, before row 167.
   int32_t winCodePage;     /* -1 when none */
   StringEncoding encoding; /* each value once, except 13 (ISO-8859-6 and ASMO-708) */
   bool supported;          /* whether the library accepts it */
   // Must index a name before the NULL, because Unicode_EncodingEnumToName returns
   // names[preferredName]. Row 0 with 4 gives "ASCII", and row 1 with 3 gives "ISO-8859-1".
   int preferredName;       /* index into names */
   // Lookups stop at the first NULL. A row with fewer than 22 initialisers is padded with nulls by
   // the language, so a terminator is always there.
   const char *names[22];   /* IANA name and aliases, then ICU's aliases; null-terminated */
} UnicodeEncodingRow;

/* One row a line: position, then MIBenum, code page, value, supported, preferred name, names. */
// clang-format off
static const UnicodeEncodingRow unicodeEncodings[] = {
   /*   0 */ {3, 20127, 7, true, 4, {"ANSI_X3.4-1968", "iso-ir-6", "ANSI_X3.4-1986", "ISO_646.irv:1991", "ASCII", "ISO646-US", "US-ASCII", "us", "IBM367", "cp367", "csASCII", "646", "ascii7", NULL}},
   /*   1 */ {4, 28591, 8, true, 3, {"ISO_8859-1:1987", "iso-ir-100", "ISO_8859-1", "ISO-8859-1", "latin1", "l1", "IBM819", "CP819", "csISOLatin1", "8859_1", "819", NULL}},
   /*   2 */ {5, 28592, 9, true, 3, {"ISO_8859-2:1987", "iso-ir-101", "ISO_8859-2", "ISO-8859-2", "latin2", "l2", "csISOLatin2", "ibm-912_P100-1995", "ibm-912", "8859_2", "cp912", "912", NULL}},
   /*   3 */ {6, 28593, 10, true, 3, {"ISO_8859-3:1988", "iso-ir-109", "ISO_8859-3", "ISO-8859-3", "latin3", "l3", "csISOLatin3", "ibm-913_P100-2000", "ibm-913", "8859_3", "cp913", "913", NULL}},
   /*   4 */ {7, 28594, 11, true, 3, {"ISO_8859-4:1988", "iso-ir-110", "ISO_8859-4", "ISO-8859-4", "latin4", "l4", "csISOLatin4", "ibm-914_P100-1995", "ibm-914", "8859_4", "cp914", "914", NULL}},
   /*   5 */ {8, 28595, 12, true, 3, {"ISO_8859-5:1988", "iso-ir-144", "ISO_8859-5", "ISO-8859-5", "cyrillic", "csISOLatinCyrillic", "ibm-915_P100-1995", "ibm-915", "8859_5", "cp915", "915", NULL}},
   /*   6 */ {9, 28596, 13, true, 3, {"ISO_8859-6:1987", "iso-ir-127", "ISO_8859-6", "ISO-8859-6", "ECMA-114", "ASMO-708", "arabic", "csISOLatinArabic", "ibm-1089_P100-1995", "ibm-1089", "8859_6", "cp1089", "1089", NULL}},
   /*   7 */ {9, 708, 13, true, 0, {"ASMO-708", NULL}},
   /*   8 */ {10, 28597, 14, true, 3, {"ISO_8859-7:1987", "iso-ir-126", "ISO_8859-7", "ISO-8859-7", "ELOT_928", "ECMA-118", "greek", "greek8", "csISOLatinGreek", "ibm-9005_X110-2007", "ibm-9005", "sun_eu_greek", NULL}},
   /*   9 */ {-1, -1, 21, false, 0, {"ibm-813_P100-1995", "ibm-813", "cp813", "813", NULL}},
   /*  10 */ {11, 28598, 15, true, 3, {"ISO_8859-8:1988", "iso-ir-138", "ISO_8859-8", "ISO-8859-8", "hebrew", "csISOLatinHebrew", "ibm-5012_P100-1999", "ibm-5012", "8859_8", "hebrew8", NULL}},
   /*  11 */ {12, 28599, 16, true, 3, {"ISO_8859-9:1989", "iso-ir-148", "ISO_8859-9", "ISO-8859-9", "latin5", "l5", "csISOLatin5", "ibm-920_P100-1995", "ibm-920", "8859_9", "cp920", "920", "ECMA-128", "turkish", "turkish8", NULL}},
   /*  12 */ {13, -1, 17, true, 0, {"ISO-8859-10", "iso-ir-157", "l6", "ISO_8859-10:1992", "csISOLatin6", "latin6", "iso-8859_10-1998", NULL}},
   /*  13 */ {14, -1, 23, false, 0, {"ISO_6937-2-add", "iso-ir-142", "csISOTextComm", NULL}},
   /*  14 */ {15, -1, 25, false, 0, {"JIS_X0201", "X0201", "csHalfWidthKatakana", NULL}},
   /*  15 */ {16, -1, 26, false, 0, {"JIS_Encoding", "csJISEncoding", NULL}},
   /*  16 */ {17, 932, 27, true, 0, {"Shift_JIS", "MS_Kanji", "csShiftJIS", "ibm-943_P15A-2003", "ibm-943", "x-sjis", "x-ms-cp932", "cp932", "cp943c", "IBM-943C", "ms932", "pck", "sjis", "ibm-943_VSUB_VPUA", NULL}},
   /*  17 */ {-1, -1, 316, true, 0, {"ibm-943_P130-1999", "cp943", "943", "ibm-943_VASCII_VSUB_VPUA", NULL}},
   /*  18 */ {18, 20932, 28, false, 0, {"EUC-JP", "Extended_UNIX_Code_Packed_Format_for_Japanese", "csEUCPkdFmtJapanese", "X-EUC-JP", "eucjis", "ujis", NULL}},
   /*  19 */ {-1, -1, 30, false, 0, {"ibm-33722_P12A_P12A-2004_U2", "ibm-33722", "ibm-5050", "cp33722", "33722", "ibm-33722_VPUA", "IBM-eucJP", NULL}},
   /*  20 */ {19, -1, 31, false, 0, {"Extended_UNIX_Code_Fixed_Width_for_Japanese", "csEUCFixWidJapanese", NULL}},
   /*  21 */ {20, -1, 32, false, 0, {"BS_4730", "iso-ir-4", "ISO646-GB", "gb", "uk", "csISO4UnitedKingdom", NULL}},
   /*  22 */ {21, -1, 42, false, 0, {"SEN_850200_C", "iso-ir-11", "ISO646-SE2", "se2", "csISO11SwedishForNames", NULL}},
   /*  23 */ {22, -1, 43, false, 0, {"IT", "iso-ir-15", "ISO646-IT", "csISO15Italian", NULL}},
   /*  24 */ {23, -1, 44, false, 0, {"ES", "iso-ir-17", "ISO646-ES", "csISO17Spanish", NULL}},
   /*  25 */ {24, -1, 45, false, 0, {"DIN_66003", "iso-ir-21", "de", "ISO646-DE", "csISO21German", NULL}},
   /*  26 */ {25, -1, 46, false, 0, {"NS_4551-1", "iso-ir-60", "ISO646-NO", "no", "csISO60DanishNorwegian", "csISO60Norwegian1", NULL}},
   /*  27 */ {26, -1, 47, false, 0, {"NF_Z_62-010", "iso-ir-69", "ISO646-FR", "fr", "csISO69French", NULL}},
   /*  28 */ {27, -1, 48, false, 0, {"ISO-10646-UTF-1", "csISO10646UTF1", NULL}},
   /*  29 */ {28, -1, 49, false, 0, {"ISO_646.basic:1983", "ref", "csISO646basic1983", NULL}},
   /*  30 */ {29, -1, 50, false, 0, {"INVARIANT", "csINVARIANT", NULL}},
   /*  31 */ {30, -1, 56, true, 0, {"ISO_646.irv:1983", "iso-ir-2", "irv", "csISO2IntlRefVersion", NULL}},
   /*  32 */ {31, -1, 51, false, 0, {"NATS-SEFI", "iso-ir-8-1", "csNATSSEFI", NULL}},
   /*  33 */ {32, -1, 52, false, 0, {"NATS-SEFI-ADD", "iso-ir-8-2", "csNATSSEFIADD", NULL}},
   /*  34 */ {33, -1, 53, false, 0, {"NATS-DANO", "iso-ir-9-1", "csNATSDANO", NULL}},
   /*  35 */ {34, -1, 54, false, 0, {"NATS-DANO-ADD", "iso-ir-9-2", "csNATSDANOADD", NULL}},
   /*  36 */ {35, -1, 55, false, 0, {"SEN_850200_B", "iso-ir-10", "FI", "ISO646-FI", "ISO646-SE", "se", "csISO10Swedish", NULL}},
   /*  37 */ {36, 51949, 62, true, 0, {"KS_C_5601-1987", "ibm-970_P110_P110-2006_U2", "ibm-970", "EUC-KR", "csEUCKR", "ibm-eucKR", "KSC_5601", "5601", "cp970", "970", "ibm-970_VPUA", NULL}},
   /*  38 */ {36, 949, 318, true, 0, {"windows-949-2000", "KS_C_5601-1989", "KS_C_5601-1987", "KSC_5601", "csKSC56011987", "korean", "iso-ir-149", "ms949", NULL}},
   /*  39 */ {36, -1, 319, true, 0, {"ibm-1363_P11B-1998", "ibm-1363", "cp1363", "5601", "ksc", "ibm-1363_VSUB_VPUA", NULL}},
   /*  40 */ {37, 50225, 57, false, 0, {"ISO-2022-KR", "csISO2022KR", NULL}},
   /*  41 */ {39, 50220, 29, true, 0, {"ISO-2022-JP", "csISO2022JP", NULL}},
   /*  42 */ {-1, -1, 58, false, 0, {"ISO-2022-JP-1", NULL}},
   /*  43 */ {40, -1, 59, false, 0, {"ISO-2022-JP-2", "csISO2022JP2", NULL}},
   /*  44 */ {41, -1, 60, false, 0, {"JIS_C6220-1969-jp", "JIS_C6220-1969", "iso-ir-13", "katakana", "x0201-7", "csISO13JISC6220jp", NULL}},
   /*  45 */ {42, -1, 61, false, 0, {"JIS_C6220-1969-ro", "iso-ir-14", "jp", "ISO646-JP", "csISO14JISC6220ro", NULL}},
   /*  46 */ {43, -1, 63, false, 0, {"PT", "iso-ir-16", "ISO646-PT", "csISO16Portuguese", NULL}},
   /*  47 */ {44, -1, 64, false, 0, {"greek7-old", "iso-ir-18", "csISO18Greek7Old", NULL}},
   /*  48 */ {45, -1, 65, false, 0, {"latin-greek", "iso-ir-19", "csISO19LatinGreek", NULL}},
   /*  49 */ {46, -1, 66, false, 0, {"NF_Z_62-010_(1973)", "iso-ir-25", "ISO646-FR1", "csISO25French", NULL}},
   /*  50 */ {47, -1, 67, false, 0, {"Latin-greek-1", "iso-ir-27", "csISO27LatinGreek1", NULL}},
   /*  51 */ {48, -1, 68, false, 0, {"ISO_5427", "iso-ir-37", "csISO5427Cyrillic", NULL}},
   /*  52 */ {49, -1, 69, false, 0, {"JIS_C6226-1978", "iso-ir-42", "csISO42JISC62261978", NULL}},
   /*  53 */ {50, -1, 70, false, 0, {"BS_viewdata", "iso-ir-47", "csISO47BSViewdata", NULL}},
   /*  54 */ {51, -1, 71, false, 0, {"INIS", "iso-ir-49", "csISO49INIS", NULL}},
   /*  55 */ {52, -1, 72, false, 0, {"INIS-8", "iso-ir-50", "csISO50INIS8", NULL}},
   /*  56 */ {53, -1, 73, false, 0, {"INIS-cyrillic", "iso-ir-51", "csISO51INISCyrillic", NULL}},
   /*  57 */ {54, -1, 74, false, 0, {"ISO_5427:1981", "iso-ir-54", "ISO5427Cyrillic1981", "csISO54271981", NULL}},
   /*  58 */ {55, -1, 75, false, 0, {"ISO_5428:1980", "iso-ir-55", "csISO5428Greek", NULL}},
   /*  59 */ {56, -1, 76, false, 0, {"GB_1988-80", "iso-ir-57", "cn", "ISO646-CN", "csISO57GB1988", NULL}},
   /*  60 */ {57, -1, 77, false, 0, {"GB_2312-80", "iso-ir-58", "chinese", "csISO58GB231280", NULL}},
   /*  61 */ {58, -1, 78, false, 0, {"NS_4551-2", "ISO646-NO2", "iso-ir-61", "no2", "csISO61Norwegian2", NULL}},
   /*  62 */ {59, -1, 79, false, 0, {"videotex-suppl", "iso-ir-70", "csISO70VideotexSupp1", NULL}},
   /*  63 */ {60, -1, 80, false, 0, {"PT2", "iso-ir-84", "ISO646-PT2", "csISO84Portuguese2", NULL}},
   /*  64 */ {61, -1, 81, false, 0, {"ES2", "iso-ir-85", "ISO646-ES2", "csISO85Spanish2", NULL}},
   /*  65 */ {62, -1, 82, false, 0, {"MSZ_7795.3", "iso-ir-86", "ISO646-HU", "hu", "csISO86Hungarian", NULL}},
   /*  66 */ {63, -1, 83, false, 0, {"JIS_C6226-1983", "iso-ir-87", "x0208", "JIS_X0208-1983", "csISO87JISX0208", NULL}},
   /*  67 */ {64, -1, 84, false, 0, {"greek7", "iso-ir-88", "csISO88Greek7", NULL}},
   /*  68 */ {65, -1, 85, false, 0, {"ASMO_449", "ISO_9036", "arabic7", "iso-ir-89", "csISO89ASMO449", NULL}},
   /*  69 */ {66, -1, 86, false, 0, {"iso-ir-90", "csISO90", NULL}},
   /*  70 */ {67, -1, 87, false, 0, {"JIS_C6229-1984-a", "iso-ir-91", "jp-ocr-a", "csISO91JISC62291984a", NULL}},
   /*  71 */ {68, -1, 88, false, 0, {"JIS_C6229-1984-b", "iso-ir-92", "ISO646-JP-OCR-B", "jp-ocr-b", "csISO92JISC62991984b", NULL}},
   /*  72 */ {69, -1, 89, false, 0, {"JIS_C6229-1984-b-add", "iso-ir-93", "jp-ocr-b-add", "csISO93JIS62291984badd", NULL}},
   /*  73 */ {70, -1, 90, false, 0, {"JIS_C6229-1984-hand", "iso-ir-94", "jp-ocr-hand", "csISO94JIS62291984hand", NULL}},
   /*  74 */ {71, -1, 91, false, 0, {"JIS_C6229-1984-hand-add", "iso-ir-95", "jp-ocr-hand-add", "csISO95JIS62291984handadd", NULL}},
   /*  75 */ {72, -1, 92, false, 0, {"JIS_C6229-1984-kana", "iso-ir-96", "csISO96JISC62291984kana", NULL}},
   /*  76 */ {73, -1, 93, false, 0, {"ISO_2033-1983", "iso-ir-98", "e13b", "csISO2033", NULL}},
   /*  77 */ {74, -1, 94, false, 0, {"ANSI_X3.110-1983", "iso-ir-99", "CSA_T500-1983", "NAPLPS", "csISO99NAPLPS", NULL}},
   /*  78 */ {75, -1, 95, false, 0, {"T.61-7bit", "iso-ir-102", "csISO102T617bit", NULL}},
   /*  79 */ {76, 20261, 96, false, 0, {"T.61-8bit", "T.61", "iso-ir-103", "csISO103T618bit", NULL}},
   /*  80 */ {77, -1, 97, false, 0, {"ECMA-cyrillic", "iso-ir-111", "KOI8-E", "csISO111ECMACyrillic", NULL}},
   /*  81 */ {78, -1, 98, false, 0, {"CSA_Z243.4-1985-1", "iso-ir-121", "ISO646-CA", "csa7-1", "csa71", "ca", "csISO121Canadian1", NULL}},
   /*  82 */ {79, -1, 99, false, 0, {"CSA_Z243.4-1985-2", "iso-ir-122", "ISO646-CA2", "csa7-2", "csa72", "csISO122Canadian2", NULL}},
   /*  83 */ {80, -1, 100, false, 0, {"CSA_Z243.4-1985-gr", "iso-ir-123", "csISO123CSAZ24341985gr", NULL}},
   /*  84 */ {81, -1, 103, true, 2, {"ISO_8859-6-E", "csISO88596E", "ISO-8859-6-E", NULL}},
   /*  85 */ {82, -1, 104, true, 2, {"ISO_8859-6-I", "csISO88596I", "ISO-8859-6-I", NULL}},
   /*  86 */ {83, -1, 101, false, 0, {"T.101-G2", "iso-ir-128", "csISO128T101G2", NULL}},
   /*  87 */ {84, -1, 106, true, 2, {"ISO_8859-8-E", "csISO88598E", "ISO-8859-8-E", NULL}},
   /*  88 */ {85, -1, 107, true, 2, {"ISO_8859-8-I", "csISO88598I", "ISO-8859-8-I", NULL}},
   /*  89 */ {86, -1, 102, false, 0, {"CSN_369103", "iso-ir-139", "csISO139CSN369103", NULL}},
   /*  90 */ {87, -1, 105, false, 0, {"JUS_I.B1.002", "iso-ir-141", "ISO646-YU", "js", "yu", "csISO141JUSIB1002", NULL}},
   /*  91 */ {88, -1, 108, false, 0, {"IEC_P27-1", "iso-ir-143", "csISO143IECP271", NULL}},
   /*  92 */ {89, -1, 109, false, 0, {"JUS_I.B1.003-serb", "iso-ir-146", "serbian", "csISO146Serbian", NULL}},
   /*  93 */ {90, -1, 110, false, 0, {"JUS_I.B1.003-mac", "macedonian", "iso-ir-147", "csISO147Macedonian", NULL}},
   /*  94 */ {91, -1, 111, false, 0, {"greek-ccitt", "iso-ir-150", "csISO150", "csISO150GreekCCITT", NULL}},
   /*  95 */ {92, -1, 112, false, 0, {"NC_NC00-10:81", "cuba", "iso-ir-151", "ISO646-CU", "csISO151Cuba", NULL}},
   /*  96 */ {93, -1, 113, false, 0, {"ISO_6937-2-25", "iso-ir-152", "csISO6937Add", NULL}},
   /*  97 */ {94, -1, 114, false, 0, {"GOST_19768-74", "ST_SEV_358-88", "iso-ir-153", "csISO153GOST1976874", NULL}},
   /*  98 */ {95, -1, 115, false, 0, {"ISO_8859-supp", "iso-ir-154", "latin1-2-5", "csISO8859Supp", NULL}},
   /*  99 */ {96, -1, 116, false, 0, {"ISO_10367-box", "iso-ir-155", "csISO10367Box", NULL}},
   /* 100 */ {97, -1, 117, false, 0, {"latin-lap", "lap", "iso-ir-158", "csISO158Lap", NULL}},
   /* 101 */ {98, -1, 118, false, 0, {"JIS_X0212-1990", "x0212", "iso-ir-159", "csISO159JISX02121990", NULL}},
   /* 102 */ {99, -1, 119, false, 0, {"DS_2089", "DS2089", "ISO646-DK", "dk", "csISO646Danish", NULL}},
   /* 103 */ {100, -1, 120, false, 0, {"us-dk", "csUSDK", NULL}},
   /* 104 */ {101, -1, 121, false, 0, {"dk-us", "csDKUS", NULL}},
   /* 105 */ {102, -1, 122, false, 0, {"KSC5636", "ISO646-KR", "csKSC5636", NULL}},
   /* 106 */ {103, -1, 123, false, 0, {"UNICODE-1-1-UTF-7", "csUnicode11UTF7", NULL}},
   /* 107 */ {104, 50227, 124, false, 0, {"ISO-2022-CN", "csISO2022CN", NULL}},
   /* 108 */ {105, -1, 125, false, 0, {"ISO-2022-CN-EXT", "csISO2022CNEXT", NULL}},
   /* 109 */ {106, 65001, 0, true, 0, {"UTF-8", "ibm-1208", "ibm-1209", "ibm-5304", "ibm-5305", "ibm-13496", "ibm-13497", "ibm-17592", "ibm-17593", "cp1208", NULL}},
   /* 110 */ {109, 28603, 18, true, 0, {"ISO-8859-13", "ibm-921_P100-1995", "ibm-921", "8859_13", "cp921", "921", NULL}},
   /* 111 */ {110, -1, 19, true, 0, {"ISO-8859-14", "iso-ir-199", "ISO_8859-14:1998", "ISO_8859-14", "latin8", "iso-celtic", "l8", NULL}},
   /* 112 */ {111, 28605, 20, true, 0, {"ISO-8859-15", "ISO_8859-15", "Latin-9", "ibm-923_P100-1998", "ibm-923", "l9", "8859_15", "latin0", "csisolatin0", "csisolatin9", "cp923", "923", "iso8859_15_fdis", NULL}},
   /* 113 */ {111, 874, 323, true, 0, {"ibm-874", "ibm-874_P100-1995", "cp874", "ibm-9066", "TIS-620", "tis620.2533", "eucTH", NULL}},
   /* 114 */ {112, -1, 126, false, 0, {"ISO-8859-16", "iso-ir-226", "ISO_8859-16:2001", "ISO_8859-16", "latin10", "l10", "csISO885916", NULL}},
   /* 115 */ {113, 936, 24, true, 0, {"GBK", "CP936", "MS936", "windows-936", "windows-936-2000", NULL}},
   /* 116 */ {-1, -1, 320, true, 1, {"ibm-1386_P100-2001", "ibm-1386", "cp1386", "ibm-1386_VSUB_VPUA", NULL}},
   /* 117 */ {114, 54936, 127, false, 0, {"GB18030", "csGB18030", "ibm-1392", "windows-54936", NULL}},
   /* 118 */ {115, -1, 128, false, 0, {"OSD_EBCDIC_DF04_15", "csOSDEBCDICDF0415", NULL}},
   /* 119 */ {116, -1, 129, false, 0, {"OSD_EBCDIC_DF03_IRV", "csOSDEBCDICDF03IRV", NULL}},
   /* 120 */ {117, -1, 130, false, 0, {"OSD_EBCDIC_DF04_1", "csOSDEBCDICDF041", NULL}},
   /* 121 */ {118, -1, 131, false, 0, {"ISO-11548-1", "ISO_11548-1", "ISO_TR_11548-1", "csISO115481", NULL}},
   /* 122 */ {119, -1, 132, false, 0, {"KZ-1048", "STRK1048-2002", "RK1048", "csKZ1048", NULL}},
   /* 123 */ {1000, -1, 133, true, 0, {"ISO-10646-UCS-2", "csUnicode", "ibm-1204", "ibm-1205", "unicode", "ucs-2", NULL}},
   /* 124 */ {1001, -1, 134, true, 0, {"ISO-10646-UCS-4", "csUCS4", "ibm-1236", "ibm-1237", "ucs-4", NULL}},
   /* 125 */ {1002, -1, 135, false, 0, {"ISO-10646-UCS-Basic", "csUnicodeASCII", NULL}},
   /* 126 */ {1003, -1, 136, false, 0, {"ISO-10646-Unicode-Latin1", "csUnicodeLatin1", "ISO-10646", NULL}},
   /* 127 */ {1004, -1, 137, false, 0, {"ISO-10646-J-1", "csUnicodeJapanese", NULL}},
   /* 128 */ {1005, -1, 138, false, 0, {"ISO-Unicode-IBM-1261", "csUnicodeIBM1261", NULL}},
   /* 129 */ {1006, -1, 139, false, 0, {"ISO-Unicode-IBM-1268", "csUnicodeIBM1268", NULL}},
   /* 130 */ {1007, -1, 140, false, 0, {"ISO-Unicode-IBM-1276", "csUnicodeIBM1276", NULL}},
   /* 131 */ {1008, -1, 141, false, 0, {"ISO-Unicode-IBM-1264", "csUnicodeIBM1264", NULL}},
   /* 132 */ {1009, -1, 142, false, 0, {"ISO-Unicode-IBM-1265", "csUnicodeIBM1265", NULL}},
   /* 133 */ {1010, -1, 143, false, 0, {"UNICODE-1-1", "csUnicode11", NULL}},
   /* 134 */ {1011, -1, 144, true, 0, {"SCSU", "ibm-1212", "ibm-1213", NULL}},
   /* 135 */ {1012, 65000, 145, true, 0, {"UTF-7", NULL}},
   /* 136 */ {1013, 1201, 2, true, 0, {"UTF-16BE", "x-utf-16be", "ibm-1200", "ibm-1201", "ibm-13488", "ibm-13489", "ibm-17584", "ibm-17585", "ibm-21680", "ibm-21681", "ibm-25776", "ibm-25777", "ibm-29872", "ibm-29873", "ibm-61955", "ibm-61956", "cp1200", "cp1201", "UTF16_BigEndian", "UnicodeBigUnmarked", NULL}},
   /* 137 */ {1014, 1200, 1, true, 0, {"UTF-16LE", "x-utf-16le", "ibm-1202", "ibm-1203", "ibm-13490", "ibm-13491", "ibm-17586", "ibm-17587", "ibm-21682", "ibm-21683", "ibm-25778", "ibm-25779", "ibm-29874", "ibm-29875", "UTF16_LittleEndian", "UnicodeLittleUnmarked", NULL}},
   /* 138 */ {1015, -1, 3, true, 0, {"UTF-16", NULL}},
   /* 139 */ {1016, -1, 146, true, 0, {"CESU-8", "csCESU-8", "ibm-9400", NULL}},
   /* 140 */ {1017, -1, 6, true, 0, {"UTF-32", NULL}},
   /* 141 */ {1018, 12001, 5, true, 0, {"UTF-32BE", "UTF32_BigEndian", "ibm-1232", "ibm-1233", "ibm-9424", NULL}},
   /* 142 */ {1019, 12000, 4, true, 0, {"UTF-32LE", "UTF32_LittleEndian", "ibm-1234", "ibm-1235", NULL}},
   /* 143 */ {1020, -1, 147, true, 0, {"BOCU-1", "csBOCU-1", "ibm-1214", "ibm-1215", NULL}},
   /* 144 */ {2000, -1, 148, false, 0, {"ISO-8859-1-Windows-3.0-Latin-1", "csWindows30Latin1", NULL}},
   /* 145 */ {2001, -1, 149, false, 0, {"ISO-8859-1-Windows-3.1-Latin-1", "csWindows31Latin1", NULL}},
   /* 146 */ {2002, -1, 150, false, 0, {"ISO-8859-2-Windows-Latin-2", "csWindows31Latin2", NULL}},
   /* 147 */ {2003, -1, 151, false, 0, {"ISO-8859-9-Windows-Latin-5", "csWindows31Latin5", NULL}},
   /* 148 */ {2004, -1, 152, false, 0, {"hp-roman8", "roman8", "r8", "csHPRoman8", "ibm-1051", "ibm-1051_P100-1995", NULL}},
   /* 149 */ {2005, -1, 153, false, 0, {"Adobe-Standard-Encoding", "csAdobeStandardEncoding", NULL}},
   /* 150 */ {2006, -1, 154, false, 0, {"Ventura-US", "csVenturaUS", NULL}},
   /* 151 */ {2007, -1, 155, false, 0, {"Ventura-International", "csVenturaInternational", NULL}},
   /* 152 */ {2008, -1, 156, false, 0, {"DEC-MCS", "dec", "csDECMCS", NULL}},
   /* 153 */ {2009, 850, 157, true, 0, {"IBM850", "cp850", "850", "csPC850Multilingual", "ibm-850_P100-1995", NULL}},
   /* 154 */ {2012, -1, 158, false, 0, {"PC8-Danish-Norwegian", "csPC8DanishNorwegian", NULL}},
   /* 155 */ {2013, 862, 159, true, 0, {"IBM862", "cp862", "862", "csPC862LatinHebrew", "ibm-862_P100-1995", "DOS-862", NULL}},
   /* 156 */ {2014, -1, 160, false, 0, {"PC8-Turkish", "csPC8Turkish", NULL}},
   /* 157 */ {2015, -1, 161, false, 0, {"IBM-Symbols", "csIBMSymbols", NULL}},
   /* 158 */ {2016, 20838, 162, false, 0, {"IBM-Thai", "csIBMThai", NULL}},
   /* 159 */ {2017, -1, 163, false, 0, {"HP-Legal", "csHPLegal", NULL}},
   /* 160 */ {2018, -1, 164, false, 0, {"HP-Pi-font", "csHPPiFont", NULL}},
   /* 161 */ {2019, -1, 165, false, 0, {"HP-Math8", "csHPMath8", NULL}},
   /* 162 */ {2020, -1, 166, false, 0, {"Adobe-Symbol-Encoding", "csHPPSMath", NULL}},
   /* 163 */ {2021, -1, 167, false, 0, {"HP-DeskTop", "csHPDesktop", NULL}},
   /* 164 */ {2022, -1, 168, false, 0, {"Ventura-Math", "csVenturaMath", NULL}},
   /* 165 */ {2023, -1, 169, false, 0, {"Microsoft-Publishing", "csMicrosoftPublishing", NULL}},
   /* 166 */ {2024, -1, 170, true, 0, {"Windows-31J", "csWindows31J", NULL}},
   /* 167 */ {2025, 936, 171, false, 0, {"GB2312", "csGB2312", "ibm-1383", "ibm-1383_P110-1999", "cp1383", "1383", "ibm-eucCN", "hp15CN", "ibm-1383_VPUA", NULL}},
   /* 168 */ {2026, 950, 22, true, 0, {"Big5", "csBig5", "windows-950", "windows-950-2000", "x-big5", NULL}},
   /* 169 */ {-1, 950, 321, true, 0, {"ibm-1373_P100-2002", "ibm-1373", NULL}},
   /* 170 */ {2027, 10000, 172, false, 0, {"macintosh", "mac", "csMacintosh", "macos-0_2-10.2", "x-mac-roman", NULL}},
   /* 171 */ {2028, 37, 173, false, 0, {"IBM037", "cp037", "ebcdic-cp-us", "ebcdic-cp-ca", "ebcdic-cp-wt", "ebcdic-cp-nl", "csIBM037", "ibm-37", "ibm-37_P100-1995", "037", NULL}},
   /* 172 */ {2029, -1, 174, false, 0, {"IBM038", "EBCDIC-INT", "cp038", "csIBM038", NULL}},
   /* 173 */ {2030, 20273, 175, false, 0, {"IBM273", "CP273", "csIBM273", "ibm-273", "ibm-273_P100-1995", "273", NULL}},
   /* 174 */ {2031, -1, 176, false, 0, {"IBM274", "EBCDIC-BE", "CP274", "csIBM274", NULL}},
   /* 175 */ {2032, -1, 177, false, 0, {"IBM275", "EBCDIC-BR", "cp275", "csIBM275", NULL}},
   /* 176 */ {2033, 20277, 178, false, 0, {"IBM277", "EBCDIC-CP-DK", "EBCDIC-CP-NO", "csIBM277", "ibm-277", "ibm-277_P100-1995", "277", NULL}},
   /* 177 */ {2034, 20278, 179, false, 0, {"IBM278", "CP278", "ebcdic-cp-fi", "ebcdic-cp-se", "csIBM278", "ibm-278", "ibm-278_P100-1995", "278", NULL}},
   /* 178 */ {2035, 20280, 180, false, 0, {"IBM280", "CP280", "ebcdic-cp-it", "csIBM280", "ibm-280", "ibm-280_P100-1995", "280", NULL}},
   /* 179 */ {2036, -1, 181, false, 0, {"IBM281", "EBCDIC-JP-E", "cp281", "csIBM281", NULL}},
   /* 180 */ {2037, 20284, 182, false, 0, {"IBM284", "CP284", "ebcdic-cp-es", "csIBM284", "ibm-284", "ibm-284_P100-1995", "284", NULL}},
   /* 181 */ {2038, 20285, 183, false, 0, {"IBM285", "CP285", "ebcdic-cp-gb", "csIBM285", "ibm-285", "ibm-285_P100-1995", "285", NULL}},
   /* 182 */ {2039, 20290, 184, false, 0, {"IBM290", "cp290", "EBCDIC-JP-kana", "csIBM290", "ibm-290", "ibm-290_P100-1995", NULL}},
   /* 183 */ {2040, 20297, 185, false, 0, {"IBM297", "cp297", "ebcdic-cp-fr", "csIBM297", "ibm-297", "ibm-297_P100-1995", "297", NULL}},
   /* 184 */ {2041, 20420, 186, false, 0, {"IBM420", "cp420", "ebcdic-cp-ar1", "csIBM420", "ibm-420", "ibm-420_X120-1999", "420", NULL}},
   /* 185 */ {2042, 20423, 187, false, 0, {"IBM423", "cp423", "ebcdic-cp-gr", "csIBM423", NULL}},
   /* 186 */ {2043, 20424, 189, false, 0, {"IBM424", "cp424", "ebcdic-cp-he", "csIBM424", "ibm-424", "ibm-424_P100-1995", "424", NULL}},
   /* 187 */ {2011, 437, 188, true, 0, {"IBM437", "cp437", "437", "csPC8CodePage437", "ibm-437_P100-1995", NULL}},
   /* 188 */ {2044, 500, 190, false, 0, {"IBM500", "CP500", "ebcdic-cp-be", "ebcdic-cp-ch", "csIBM500", "ibm-500", "ibm-500_P100-1995", "500", NULL}},
   /* 189 */ {2045, -1, 192, false, 0, {"IBM851", "cp851", "851", "csIBM851", NULL}},
   /* 190 */ {2010, 852, 191, true, 0, {"IBM852", "cp852", "852", "csPCp852", "ibm-852_P100-1995", NULL}},
   /* 191 */ {2046, 855, 194, false, 0, {"IBM855", "cp855", "855", "csIBM855", "ibm-855", "ibm-855_P100-1995", NULL}},
   /* 192 */ {2047, 857, 193, true, 0, {"IBM857", "cp857", "857", "csIBM857", "ibm-857_P100-1995", NULL}},
   /* 193 */ {2048, 860, 195, false, 0, {"IBM860", "cp860", "860", "csIBM860", "ibm-860", "ibm-860_P100-1995", NULL}},
   /* 194 */ {2049, 861, 196, false, 0, {"IBM861", "cp861", "861", "cp-is", "csIBM861", "ibm-861", "ibm-861_P100-1995", NULL}},
   /* 195 */ {2050, 863, 197, false, 0, {"IBM863", "cp863", "863", "csIBM863", "ibm-863", "ibm-863_P100-1995", NULL}},
   /* 196 */ {2051, 864, 198, false, 0, {"IBM864", "cp864", "csIBM864", "ibm-864", "ibm-864_X110-1999", NULL}},
   /* 197 */ {2052, 865, 199, false, 0, {"IBM865", "cp865", "865", "csIBM865", "ibm-865", "ibm-865_P100-1995", NULL}},
   /* 198 */ {2053, -1, 200, false, 0, {"IBM868", "CP868", "cp-ar", "csIBM868", "ibm-868", "ibm-868_P100-1995", "868", NULL}},
   /* 199 */ {2054, 869, 201, false, 0, {"IBM869", "cp869", "869", "cp-gr", "csIBM869", "ibm-869", "ibm-869_P100-1995", NULL}},
   /* 200 */ {2055, 870, 202, false, 0, {"IBM870", "CP870", "ebcdic-cp-roece", "ebcdic-cp-yu", "csIBM870", "ibm-870", "ibm-870_P100-1995", "870", NULL}},
   /* 201 */ {2056, 20871, 203, false, 0, {"IBM871", "CP871", "ebcdic-cp-is", "csIBM871", "ibm-871", "ibm-871_P100-1995", "871", NULL}},
   /* 202 */ {2057, 20880, 204, false, 0, {"IBM880", "cp880", "EBCDIC-Cyrillic", "csIBM880", NULL}},
   /* 203 */ {2058, -1, 205, false, 0, {"IBM891", "cp891", "csIBM891", NULL}},
   /* 204 */ {2059, -1, 206, false, 0, {"IBM903", "cp903", "csIBM903", NULL}},
   /* 205 */ {2060, -1, 207, false, 0, {"IBM904", "cp904", "904", "csIBBM904", NULL}},
   /* 206 */ {2061, 20905, 208, false, 0, {"IBM905", "CP905", "ebcdic-cp-tr", "csIBM905", NULL}},
   /* 207 */ {2062, -1, 209, false, 0, {"IBM918", "CP918", "ebcdic-cp-ar2", "csIBM918", "ibm-918", "ibm-918_P100-1995", "918", NULL}},
   /* 208 */ {2063, 1026, 210, false, 0, {"IBM1026", "CP1026", "csIBM1026", "ibm-1026", "ibm-1026_P100-1995", "1026", NULL}},
   /* 209 */ {2064, -1, 211, false, 0, {"EBCDIC-AT-DE", "csIBMEBCDICATDE", NULL}},
   /* 210 */ {2065, -1, 212, false, 0, {"EBCDIC-AT-DE-A", "csEBCDICATDEA", NULL}},
   /* 211 */ {2066, -1, 213, false, 0, {"EBCDIC-CA-FR", "csEBCDICCAFR", NULL}},
   /* 212 */ {2067, -1, 214, false, 0, {"EBCDIC-DK-NO", "csEBCDICDKNO", NULL}},
   /* 213 */ {2068, -1, 215, false, 0, {"EBCDIC-DK-NO-A", "csEBCDICDKNOA", NULL}},
   /* 214 */ {2069, -1, 216, false, 0, {"EBCDIC-FI-SE", "csEBCDICFISE", NULL}},
   /* 215 */ {2070, -1, 217, false, 0, {"EBCDIC-FI-SE-A", "csEBCDICFISEA", NULL}},
   /* 216 */ {2071, -1, 218, false, 0, {"EBCDIC-FR", "csEBCDICFR", NULL}},
   /* 217 */ {2072, -1, 219, false, 0, {"EBCDIC-IT", "csEBCDICIT", NULL}},
   /* 218 */ {2073, -1, 220, false, 0, {"EBCDIC-PT", "csEBCDICPT", NULL}},
   /* 219 */ {2074, -1, 221, false, 0, {"EBCDIC-ES", "csEBCDICES", NULL}},
   /* 220 */ {2075, -1, 222, false, 0, {"EBCDIC-ES-A", "csEBCDICESA", NULL}},
   /* 221 */ {2076, -1, 223, false, 0, {"EBCDIC-ES-S", "csEBCDICESS", NULL}},
   /* 222 */ {2077, -1, 224, false, 0, {"EBCDIC-UK", "csEBCDICUK", NULL}},
   /* 223 */ {2078, -1, 225, false, 0, {"EBCDIC-US", "csEBCDICUS", NULL}},
   /* 224 */ {2079, -1, 226, false, 0, {"UNKNOWN-8BIT", "csUnknown8BiT", NULL}},
   /* 225 */ {2080, -1, 227, false, 0, {"MNEMONIC", "csMnemonic", NULL}},
   /* 226 */ {2081, -1, 228, false, 0, {"MNEM", "csMnem", NULL}},
   /* 227 */ {2082, -1, 229, false, 0, {"VISCII", "csVISCII", NULL}},
   /* 228 */ {2083, -1, 230, false, 0, {"VIQR", "csVIQR", NULL}},
   /* 229 */ {2084, 20866, 234, false, 0, {"KOI8-R", "csKOI8R", "ibm-878", "ibm-878_P100-1996", "koi8", "cp878", NULL}},
   /* 230 */ {2085, 52936, 231, true, 0, {"HZ-GB-2312", "HZ", NULL}},
   /* 231 */ {2086, 866, 232, true, 0, {"IBM866", "cp866", "866", "csIBM866", "ibm-866_P100-1995", NULL}},
   /* 232 */ {2087, 775, 233, true, 0, {"IBM775", "cp775", "csPC775Baltic", "ibm-775_P100-1996", "775", NULL}},
   /* 233 */ {2088, 21866, 236, false, 0, {"KOI8-U", "ibm-1168", "ibm-1168_P100-2002", "csKOI8U", NULL}},
   /* 234 */ {2089, 858, 235, true, 0, {"IBM00858", "CCSID00858", "CP00858", "PC-Multilingual-850+euro", "ibm-858", "cp858", "ibm-858_P100-1997", NULL}},
   /* 235 */ {2090, 20924, 237, false, 0, {"IBM00924", "CCSID00924", "CP00924", "ebcdic-Latin9--euro", "ibm-924", "ibm-924_P100-1998", NULL}},
   /* 236 */ {2091, 1140, 238, false, 0, {"IBM01140", "CCSID01140", "CP01140", "ebcdic-us-37+euro", "ibm-1140", "ibm-1140_P100-1997", NULL}},
   /* 237 */ {2092, 1141, 239, false, 0, {"IBM01141", "CCSID01141", "CP01141", "ebcdic-de-273+euro", "ibm-1141", "ibm-1141_P100-1997", NULL}},
   /* 238 */ {2093, 1142, 240, false, 0, {"IBM01142", "CCSID01142", "CP01142", "ebcdic-dk-277+euro", "ebcdic-no-277+euro", "ibm-1142", "ibm-1142_P100-1997", NULL}},
   /* 239 */ {2094, 1143, 241, false, 0, {"IBM01143", "CCSID01143", "CP01143", "ebcdic-fi-278+euro", "ebcdic-se-278+euro", "ibm-1143", "ibm-1143_P100-1997", NULL}},
   /* 240 */ {2095, 1144, 242, false, 0, {"IBM01144", "CCSID01144", "CP01144", "ebcdic-it-280+euro", "ibm-1144", "ibm-1144_P100-1997", NULL}},
   /* 241 */ {2096, 1145, 243, false, 0, {"IBM01145", "CCSID01145", "CP01145", "ebcdic-es-284+euro", "ibm-1145", "ibm-1145_P100-1997", NULL}},
   /* 242 */ {2097, 1146, 244, false, 0, {"IBM01146", "CCSID01146", "CP01146", "ebcdic-gb-285+euro", "ibm-1146", "ibm-1146_P100-1997", NULL}},
   /* 243 */ {2098, 1147, 245, false, 0, {"IBM01147", "CCSID01147", "CP01147", "ebcdic-fr-297+euro", "ibm-1147", "ibm-1147_P100-1997", NULL}},
   /* 244 */ {2099, 1148, 246, false, 0, {"IBM01148", "CCSID01148", "CP01148", "ebcdic-international-500+euro", "ibm-1148", "ibm-1148_P100-1997", NULL}},
   /* 245 */ {2100, 1149, 247, false, 0, {"IBM01149", "CCSID01149", "CP01149", "ebcdic-is-871+euro", "ibm-1149", "ibm-1149_P100-1997", NULL}},
   /* 246 */ {2101, -1, 248, false, 0, {"Big5-HKSCS", "csBig5HKSCS", "ibm-1375", "ibm-1375_P100-2008", "big5hk", "HKSCS-BIG5", NULL}},
   /* 247 */ {-1, -1, 249, false, 0, {"ibm-5471_P100-2006", "ibm-5471", "MS950_HKSCS", "hkbig5", NULL}},
   /* 248 */ {2102, 1047, 250, false, 0, {"IBM1047", "IBM-1047", "cp1047", "1047", "ibm-1047_P100-1995", NULL}},
   /* 249 */ {2103, -1, 251, false, 0, {"PTCP154", "csPTCP154", "PT154", "CP154", "Cyrillic-Asian", NULL}},
   /* 250 */ {2104, -1, 252, false, 0, {"Amiga-1251", "Ami1251", "Amiga1251", "Ami-1251", "csAmiga1251", NULL}},
   /* 251 */ {2105, -1, 254, false, 0, {"KOI7-switched", "csKOI7switched", NULL}},
   /* 252 */ {2106, -1, 255, false, 0, {"BRF", "csBRF", NULL}},
   /* 253 */ {2107, -1, 258, false, 0, {"TSCII", "csTSCII", NULL}},
   /* 254 */ {2250, 1250, 33, true, 0, {"windows-1250", "ibm-5346_P100-1998", "ibm-5346", "cp1250", "ibm-1250_P100-1995", "ibm-1250", NULL}},
   /* 255 */ {2251, 1251, 34, true, 0, {"windows-1251", "ibm-5347_P100-1998", "ibm-5347", "cp1251", "ANSI1251", "ibm-1251_P100-1995", "ibm-1251", NULL}},
   /* 256 */ {2252, 1252, 35, true, 0, {"windows-1252", "ibm-5348_P100-1997", "ibm-5348", "cp1252", "ibm-1252_P100-2000", "ibm-1252", NULL}},
   /* 257 */ {2253, 1253, 36, true, 0, {"windows-1253", "ibm-5349_P100-1998", "ibm-5349", "cp1253", "ibm-1253", "ibm-1253_P100-1995", NULL}},
   /* 258 */ {2254, 1254, 37, true, 0, {"windows-1254", "ibm-5350_P100-1998", "ibm-5350", "cp1254", "ibm-1254", "ibm-1254_P100-1995", NULL}},
   /* 259 */ {2255, 1255, 38, true, 0, {"windows-1255", "ibm-9447_P100-2002", "ibm-9447", "cp1255", "ibm-5351", "ibm-5351_P100-1998", NULL}},
   /* 260 */ {2256, 1256, 39, true, 0, {"windows-1256", "ibm-9448_X100-2005", "ibm-9448", "cp1256", "ibm-5352", "ibm-5352_P100-1998", NULL}},
   /* 261 */ {2257, 1257, 40, true, 0, {"windows-1257", "ibm-9449_P100-2002", "ibm-9449", "cp1257", "ibm-5353", "ibm-5353_P100-1998", NULL}},
   /* 262 */ {2258, 1258, 41, true, 0, {"windows-1258", "ibm-5354_P100-1998", "ibm-5354", "cp1258", "ibm-1258", "ibm-1258_P100-1997", NULL}},
   /* 263 */ {2259, -1, 253, true, 0, {"TIS-620", "windows-874-2000", "MS874", NULL}},
   /* 264 */ {-1, 709, 259, false, 0, {"Windows-709", NULL}},
   /* 265 */ {-1, 710, 260, false, 0, {"Windows-710", NULL}},
   /* 266 */ {-1, 720, 256, true, 0, {"Windows-720", "DOS-720", "DOS_720", "ibm-720", "ibm-720_P100-1997", NULL}},
   /* 267 */ {-1, 737, 257, true, 0, {"Windows-737", "IBM737", "cp737", "737", "ibm-737_P100-1997", NULL}},
   /* 268 */ {-1, 875, 261, false, 0, {"cp875", "ibm-875", "ibm-875_P100-1995", "IBM875", "875", "x-IBM875", NULL}},
   /* 269 */ {-1, 1361, 262, false, 0, {"Windows-1361", "johab", NULL}},
   /* 270 */ {-1, 10000, 263, false, 0, {"Windows-10000", NULL}},
   /* 271 */ {-1, 10001, 264, false, 0, {"Windows-10001", "x-mac-japanese", NULL}},
   /* 272 */ {-1, 10002, 265, false, 0, {"Windows-10002", "x-mac-chinesetrad", NULL}},
   /* 273 */ {-1, 10003, 266, false, 0, {"Windows-10003", "x-mac-korean", NULL}},
   /* 274 */ {-1, 10004, 267, false, 0, {"Windows-10004", "x-mac-arabic", NULL}},
   /* 275 */ {-1, 10005, 268, false, 0, {"Windows-10005", "x-mac-hebrew", NULL}},
   /* 276 */ {-1, 10006, 269, false, 0, {"Windows-10006", "x-mac-greek", "macgr", "macos-6_2-10.4", NULL}},
   /* 277 */ {-1, 10007, 270, false, 0, {"Windows-10007", "x-mac-cyrillic", "maccy", "mac-cyrillic", "macos-7_3-10.2", NULL}},
   /* 278 */ {-1, 10008, 271, false, 0, {"Windows-10008", "x-mac-chinesesimp", NULL}},
   /* 279 */ {-1, 10010, 272, false, 0, {"Windows-10010", "x-mac-romanian", NULL}},
   /* 280 */ {-1, 10017, 273, false, 0, {"Windows-10017", "x-mac-ukrainian", NULL}},
   /* 281 */ {-1, 10021, 274, false, 0, {"Windows-10021", "x-mac-thai", NULL}},
   /* 282 */ {-1, 10029, 275, false, 0, {"Windows-10029", "x-mac-ce", "macce", "maccentraleurope", "x-mac-centraleurroman", "macos-29-10.2", NULL}},
   /* 283 */ {-1, 10079, 276, false, 0, {"Windows-10079", "x-mac-icelandic", NULL}},
   /* 284 */ {-1, 10081, 277, false, 0, {"Windows-10081", "x-mac-turkish", "mactr", "macos-35-10.2", NULL}},
   /* 285 */ {-1, 10082, 278, false, 0, {"Windows-10082", "x-mac-croatian", NULL}},
   /* 286 */ {-1, 20000, 279, false, 0, {"Windows-20000", "x-Chinese-CNS", NULL}},
   /* 287 */ {-1, 20001, 280, false, 0, {"Windows-20001", "x-cp20001", NULL}},
   /* 288 */ {-1, 20002, 281, false, 0, {"Windows-20002", "x-Chinese-Eten", NULL}},
   /* 289 */ {-1, 20003, 282, false, 0, {"Windows-20003", "x-cp20003", NULL}},
   /* 290 */ {-1, 20004, 283, false, 0, {"Windows-20004", "x-cp20004", NULL}},
   /* 291 */ {-1, 20005, 284, false, 0, {"Windows-20005", "x-cp20005", NULL}},
   /* 292 */ {-1, 20105, 285, false, 0, {"Windows-20105", "x-IA5", NULL}},
   /* 293 */ {-1, 20106, 286, false, 0, {"Windows-20106", "x-IA5-German", NULL}},
   /* 294 */ {-1, 20107, 287, false, 0, {"Windows-20107", "x-IA5-Swedish", NULL}},
   /* 295 */ {-1, 20108, 288, false, 0, {"Windows-20108", "x-IA5-Norwegian", NULL}},
   /* 296 */ {-1, 20269, 289, false, 0, {"Windows-20269", "x-cp20269", NULL}},
   /* 297 */ {-1, 20833, 290, false, 0, {"Windows-20833", "x-EBCDIC-KoreanExtended", NULL}},
   /* 298 */ {-1, 20949, 291, false, 0, {"Windows-20949", "x-cp20949", NULL}},
   /* 299 */ {-1, 21025, 292, false, 0, {"cp1025", "ibm-1025", "ibm-1025_P100-1995", "1025", NULL}},
   /* 300 */ {-1, 21027, 294, false, 0, {"Windows-21027", NULL}},
   /* 301 */ {-1, 29001, 295, false, 0, {"Windows-29001", "x-Europa", NULL}},
   /* 302 */ {85, 38598, 296, false, 0, {"iso-8859-8-i", NULL}},
   /* 303 */ {-1, 50221, 293, true, 0, {"csISO2022JP", NULL}},
   /* 304 */ {39, 50222, 297, false, 0, {"ISO-2022-JP", NULL}},
   /* 305 */ {-1, 50229, 298, false, 0, {"Windows-50229", NULL}},
   /* 306 */ {-1, 50930, 299, false, 0, {"Windows-50930", NULL}},
   /* 307 */ {-1, 50931, 300, false, 0, {"Windows-50931", NULL}},
   /* 308 */ {-1, 50933, 301, false, 0, {"Windows-50933", NULL}},
   /* 309 */ {-1, 50935, 302, false, 0, {"Windows-50935", NULL}},
   /* 310 */ {-1, 50936, 303, false, 0, {"Windows-50936", NULL}},
   /* 311 */ {-1, 50937, 304, false, 0, {"Windows-50937", NULL}},
   /* 312 */ {-1, 50939, 315, false, 0, {"Windows-50939", NULL}},
   /* 313 */ {-1, 51936, 317, false, 0, {"EUC-CN", "x-euc-cn", NULL}},
   /* 314 */ {-1, 51950, 322, false, 0, {"Windows-51950", NULL}},
   /* 315 */ {-1, 57002, 305, true, 0, {"Windows-57002", "x-iscii-de", "iscii-dev", "ibm-4902", NULL}},
   /* 316 */ {-1, 57003, 306, true, 0, {"Windows-57003", "x-iscii-be", "iscii-bng", NULL}},
   /* 317 */ {-1, 57004, 307, true, 0, {"Windows-57004", "x-iscii-ta", "iscii-tml", NULL}},
   /* 318 */ {-1, 57005, 308, true, 0, {"Windows-57005", "x-iscii-te", "iscii-tlg", NULL}},
   /* 319 */ {-1, 57006, 309, true, 0, {"Windows-57006", "x-iscii-as", NULL}},
   /* 320 */ {-1, 57007, 310, true, 0, {"Windows-57007", "x-iscii-or", "iscii-ori", NULL}},
   /* 321 */ {-1, 57008, 311, true, 0, {"Windows-57008", "x-iscii-ka", "iscii-knd", NULL}},
   /* 322 */ {-1, 57009, 312, true, 0, {"Windows-57009", "x-iscii-ma", "iscii-mlm", NULL}},
   /* 323 */ {-1, 57010, 313, true, 0, {"Windows-57010", "x-iscii-gu", "x-iscii-guj", NULL}},
   /* 324 */ {-1, 57011, 314, true, 0, {"Windows-57011", "x-iscii-pa", "iscii-gur", NULL}},
};
// clang-format on

static const size_t UNICODE_ENCODING_ROWS = sizeof unicodeEncodings / sizeof unicodeEncodings[0];
// Adding or removing a row fails to compile until this count changes with it. Row positions are
// what the name cache stores.
static_assert(sizeof unicodeEncodings / sizeof unicodeEncodings[0] == 325,
              "one row per character set");

/* Name -> table row, filled on first lookup of each spelling; never shrinks. */
static HashTable *unicodeNameCache;

// Returns the shared cache, creating it on the first call. Keys compare without letter case, so
// "ISO-8859-8-I" and "iso-8859-8-i" share one entry, filled by whichever spelling was looked up
// first.
static HashTable *UnicodeNameCache(void)
{
   return HashTable_AllocLazy(&unicodeNameCache, 128,
                              HASH_KEY_CASELESS_STRING | HASH_FLAG_ATOMIC | HASH_FLAG_COPY_KEY, NULL);
}
// ENCODING_UNKNOWN here means not yet computed. Unicode_GetCurrentEncoding fills the value in from
// the codeset name.
static StringEncoding unicodeCurrentEncoding = ENCODING_UNKNOWN;

/* Letters and digits only, lower case: "UTF-8", "utf8" and "Utf_8" are one name. */
static void UnicodeNormalizeName(const char *name, char *out, size_t outSize)
{
   // n counts kept characters. The test n + 1 < outSize saves one slot for the NUL, so a 128-byte
   // buffer keeps at most 127 characters and a longer name is cut there.
   size_t n = 0;
   for (const char *p = name; *p != '\0' && n + 1 < outSize; p++) {
      // Dashes, underscores, dots and colons are dropped, so "ISO_8859-1" and "8859_1" become
      // "iso88591" and "88591", and "Utf_8" meets "UTF-8" as "utf8".
      if (isalnum((unsigned char)*p)) {
         out[n++] = (char)tolower((unsigned char)*p);
      }
   }
   out[n] = '\0';
}

// Handles "windows-N" and "Windows-N", where only digits follow the dash, by returning the first
// row whose winCodePage is N, or -1. Spellings such as "WINDOWS-1252" or "cp1252" go on to the
// name search.
static int UnicodeFindRowByCodePage(const char *name)
{
   // The rest of the prefix is compared with its letter case, so only these two capitalisations
   // take this step.
   if (strncmp(name, "windows-", 8) != 0 && strncmp(name, "Windows-", 8) != 0) {
      return -1;
   }
   // digits points just past the eight-character prefix.
   const char *digits = name + 8;
   // An empty tail, any non-digit or more than nine digits ends the step. "windows-12x" has a
   // strspn of 2 against a strlen of 3, so it returns -1. Nine digits at most also keep atoi
   // within int32_t.
   if (*digits == '\0' || strspn(digits, "0123456789") != strlen(digits) || strlen(digits) > 9) {
      return -1;
   }
   // Leading zeros are accepted, so "windows-01252" parses to 1252.
   int32_t codePage = atoi(digits);
   // The scan runs in table order and returns the first match. For "Windows-10000", row 170,
   // macintosh, wins over row 270, which carries that exact name. Both rows are unsupported, so
   // the caller's result is the same either way.
   for (size_t row = 0; row < UNICODE_ENCODING_ROWS; row++) {
      if (unicodeEncodings[row].winCodePage == codePage) {
         return (int)row;
      }
   }
   return -1;
}

// Makes two passes over every row: first an exact byte comparison with each alias, then a
// comparison of normalised forms. The exact pass covers the whole table first, so a later row with
// the exact spelling beats an earlier one that only matches after normalising. "iso-8859-8-i" thus
// finds row 302, not row 88 with "ISO-8859-8-I".
static int UnicodeFindRowByName(const char *name)
{
   for (size_t row = 0; row < UNICODE_ENCODING_ROWS; row++) {
      for (const char *const *n = unicodeEncodings[row].names; *n != NULL; n++) {
         // "ASMO-708" appears exactly in row 6 before its own row 7. Both carry value 13, so the
         // result does not change.
         if (strcmp(*n, name) == 0) {
            return (int)row;
         }
      }
   }

   // The same 128-byte bound applies to the wanted name and to each candidate, so a cut at 127
   // characters is made alike on both sides.
   char wanted[128];
   UnicodeNormalizeName(name, wanted, sizeof wanted);
   for (size_t row = 0; row < UNICODE_ENCODING_ROWS; row++) {
      for (const char *const *n = unicodeEncodings[row].names; *n != NULL; n++) {
         char candidate[128];
         // Every candidate is normalised again on each search. The cache in UnicodeIANALookup is
         // what spares repeat lookups of a found name this full scan.
         UnicodeNormalizeName(*n, candidate, sizeof candidate);
         // "utf8" and "Utf_8" match no alias exactly, but they normalise to "utf8" as "UTF-8" of
         // row 109 does, giving value 0.
         if (strcmp(candidate, wanted) == 0) {
            return (int)row;
         }
      }
   }
   return -1;
}

/* The row a name denotes, or -1; found names are cached. */
static int UnicodeIANALookup(const char *name)
{
   // Steps run in this order: cache, then code page, then names. A cache hit returns the stored
   // row without looking at the name again, so the letter case of the first spelling decides for
   // every later one.
   void *cached;
   if (HashTable_Lookup(UnicodeNameCache(), name, &cached)) {
      // The row was stored as an integer cast to a pointer, and the cast back recovers the index.
      return (int)(intptr_t)cached;
   }
   // The code-page step comes before the name search. "windows-1252" is answered by code page 1252
   // in row 256 and is never compared with the row's names.
   int row = UnicodeFindRowByCodePage(name);
   if (row < 0) {
      row = UnicodeFindRowByName(name);
   }
   // A miss is logged with the name in quotes and is not cached. Each later lookup of the same
   // unknown name scans the table and logs again.
   if (row < 0) {
      Log_Info("%s: Did not find an IANA match for encoding \"%s\"\n", __FUNCTION__, name);
      return -1;
   }
   // Rows are cached whether or not they are supported, because the supported check happens in the
   // caller.
   HashTable_LookupOrInsert(UnicodeNameCache(), name, (void *)(intptr_t)row);
   return row;
}

// Gives the row's value only for a supported row. A name that matches nothing and a name of an
// unsupported row both give ENCODING_UNKNOWN, but only the first is logged. "windows-20932" finds
// EUC-JP's row by code page and returns ENCODING_UNKNOWN without a log line.
StringEncoding Unicode_EncodingNameToEnum(const char *name)
{
   int row = UnicodeIANALookup(name);
   // supported is checked after the row is found, so an unsupported row stays cached and keeps
   // answering its names.
   if (row < 0 || !unicodeEncodings[row].supported) {
      return ENCODING_UNKNOWN;
   }
   return unicodeEncodings[row].encoding;
}

// ENCODING_DEFAULT is first replaced by the current encoding. The first row carrying the value
// then supplies the name, so 13 gives row 6's "ISO-8859-6" rather than row 7's "ASMO-708".
// Unsupported values are named as well.
const char *Unicode_EncodingEnumToName(StringEncoding encoding)
{
   encoding = Unicode_ResolveEncoding(encoding);
   for (size_t row = 0; row < UNICODE_ENCODING_ROWS; row++) {
      if (unicodeEncodings[row].encoding == encoding) {
         // preferredName must lie inside the row's names for this read to stay inside the array.
         return unicodeEncodings[row].names[unicodeEncodings[row].preferredName];
      }
   }
   // A value found in no row, such as 324, is logged and then stops the program through
   // NOT_REACHED, so callers never get a null name.
   Log_Info("%s: Unknown encoding %d.\n", __FUNCTION__, encoding);
   NOT_REACHED();
}

// Any value other than ENCODING_DEFAULT passes through unchanged, valid or not.
StringEncoding Unicode_ResolveEncoding(StringEncoding encoding)
{
   return encoding == ENCODING_DEFAULT ? Unicode_GetCurrentEncoding() : encoding;
}

// Computed on first use by passing the codeset name through the same lookup as any other name,
// then kept for later calls.
StringEncoding Unicode_GetCurrentEncoding(void)
{
   /* Every thread that computes it stores the same value. */
   StringEncoding current = __atomic_load_n(&unicodeCurrentEncoding, __ATOMIC_RELAXED);
   // An unsupported codeset gives ENCODING_UNKNOWN, which is also the not-yet-computed marker.
   // Nothing is kept in that case, and each call repeats the lookup.
   if (current == ENCODING_UNKNOWN) {
      current = Unicode_EncodingNameToEnum(CodeSet_GetCurrentCodeSet());
      // Relaxed ordering is enough because no other data is published along with this one value.
      __atomic_store_n(&unicodeCurrentEncoding, current, __ATOMIC_RELAXED);
   }
   return current;
}

// Valid means within the table's value range, 0 to ENCODING_LAST. Casting to uint32_t turns a
// negative value into a very large one, so one comparison rejects both ends; ENCODING_DEFAULT and
// ENCODING_UNKNOWN fail this way. A valid value need not be supported.
bool Unicode_IsEncodingValid(StringEncoding encoding)
{
   return (uint32_t)encoding <= ENCODING_LAST;
}
