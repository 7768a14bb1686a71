// Bytes of the serial command protocol: start and number characters, and the
// command letters (matched after conversion to upper case).
#pragma once

constexpr char SER_ESC = 27;     // starts a command
constexpr char SER_START = '.';  // starts a command
constexpr char SER_MINUS = '-';
constexpr char SER_KOMMA = ',';
constexpr char SER_CTRL_S = 19;  // stores both calibration offsets

constexpr char BEF_F1_MESSZEIT = 'A';
constexpr char BEF_F2_MESSZEIT = 'B';
constexpr char BEF_F1_TIMEOUT = 'C';
constexpr char BEF_F2_TIMEOUT = 'D';
constexpr char BEF_F1_STELLEN = 'E';
constexpr char BEF_F2_STELLEN = 'F';
constexpr char BEF_F1_VORTEILER = 'G';
constexpr char BEF_F2_VORTEILER = 'H';
constexpr char BEF_F1_FAKTOR = 'I';
constexpr char BEF_F2_FAKTOR = 'J';
constexpr char BEF_LCD_KONTRAST = 'K';
constexpr char BEF_LED_EIN_ZEIT = 'L';
constexpr char BEF_OFFSET = 'O';
constexpr char BEF_F1_UPM_DIVISOR = 'P';
constexpr char BEF_F2_UPM_DIVISOR = 'Q';
constexpr char BEF_SER_AUSGABE = 'R';
constexpr char BEF_GPS_AKTIV = 'S';
constexpr char BEF_ABGLEICH_ZEIT_INTERN = 'T';
constexpr char BEF_ABGLEICH_ZEIT_EXTERN = 'U';
constexpr char BEF_VERSION = 'V';
constexpr char BEF_LCD_BREITE = 'W';
constexpr char BEF_ANZEIGE_FORMAT = 'Y';
constexpr char BEF_REG_MODUS = 'Z';
constexpr char BEF_STERN = '*';  // answered with "*"
