#pragma once
// The system record file VELDINFO.DAT: one 239-byte SUSERRECORD, and the older release's
// SYSVELD.DAT record OLDSUSERRECORD (229 bytes) that VCONVERT turns into it.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "common/fields.hpp"
#include "common/record.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/errors.hpp"

namespace common {

struct SUSERRECORD : RecordImage<239> {
    static constexpr StringField SYSOPNAME{0, 35};
    static constexpr StringField SYSTEMNAME{36, 40};
    static constexpr StringField LOCATION{77, 25};
    static constexpr StringField FIDONET{103, 20};
    static constexpr StringField PHONE{124, 13};
    static constexpr StringField BBSPATH{138, 40};
    static constexpr StringField MAILPATH{179, 40};
    static constexpr StringField LOGS{220, 1};
    static constexpr StringField LOGNAME{222, 12};
    static constexpr LongField RESERVED{235};
};
static_assert(sizeof(SUSERRECORD) == 239);
static_assert(SUSERRECORD::RESERVED.offset + 4 == SUSERRECORD::SIZE);

// The seven strings lie where they lie in the new record; the five flags have no place there.
struct OLDSUSERRECORD : RecordImage<229> {
    static constexpr StringField SYSOPNAME = SUSERRECORD::SYSOPNAME;
    static constexpr StringField SYSTEMNAME = SUSERRECORD::SYSTEMNAME;
    static constexpr StringField LOCATION = SUSERRECORD::LOCATION;
    static constexpr StringField FIDONET = SUSERRECORD::FIDONET;
    static constexpr StringField PHONE = SUSERRECORD::PHONE;
    static constexpr StringField BBSPATH = SUSERRECORD::BBSPATH;
    static constexpr StringField MAILPATH = SUSERRECORD::MAILPATH;
    static constexpr LongField RESERVED{220};
    static constexpr ByteField VELD{224};
    static constexpr ByteField RENUMBER{225};
    static constexpr ByteField CLEAN{226};
    static constexpr ByteField WRITEINPLACEMODE{227};
    static constexpr ByteField LOG{228};
};
static_assert(sizeof(OLDSUSERRECORD) == 229);
static_assert(OLDSUSERRECORD::LOG.offset + 1 == OLDSUSERRECORD::SIZE);

inline constexpr std::array<FieldInfo, 10> SUSERRECORD_FIELDS{
    field("SYSOPNAME", SUSERRECORD::SYSOPNAME), field("SYSTEMNAME", SUSERRECORD::SYSTEMNAME),
    field("LOCATION", SUSERRECORD::LOCATION),   field("FIDONET", SUSERRECORD::FIDONET),
    field("PHONE", SUSERRECORD::PHONE),         field("BBSPATH", SUSERRECORD::BBSPATH),
    field("MAILPATH", SUSERRECORD::MAILPATH),   field("LOGS", SUSERRECORD::LOGS),
    field("LOGNAME", SUSERRECORD::LOGNAME),     field("RESERVED", SUSERRECORD::RESERVED),
};
inline constexpr RecordLayout SUSERRECORD_LAYOUT{"SUSERRECORD", SUSERRECORD::SIZE, SUSERRECORD_FIELDS};
static_assert(covers_every_byte(SUSERRECORD_LAYOUT));

inline constexpr std::array<FieldInfo, 13> OLDSUSERRECORD_FIELDS{
    field("SYSOPNAME", OLDSUSERRECORD::SYSOPNAME), field("SYSTEMNAME", OLDSUSERRECORD::SYSTEMNAME),
    field("LOCATION", OLDSUSERRECORD::LOCATION),   field("FIDONET", OLDSUSERRECORD::FIDONET),
    field("PHONE", OLDSUSERRECORD::PHONE),         field("BBSPATH", OLDSUSERRECORD::BBSPATH),
    field("MAILPATH", OLDSUSERRECORD::MAILPATH),   field("RESERVED", OLDSUSERRECORD::RESERVED),
    boolean("VELD", OLDSUSERRECORD::VELD),         boolean("RENUMBER", OLDSUSERRECORD::RENUMBER),
    boolean("CLEAN", OLDSUSERRECORD::CLEAN),       boolean("WRITEINPLACEMODE", OLDSUSERRECORD::WRITEINPLACEMODE),
    boolean("LOG", OLDSUSERRECORD::LOG),
};
inline constexpr RecordLayout OLDSUSERRECORD_LAYOUT{"OLDSUSERRECORD", OLDSUSERRECORD::SIZE, OLDSUSERRECORD_FIELDS};
static_assert(covers_every_byte(OLDSUSERRECORD_LAYOUT));

// The seven strings both records share, in record order.
inline constexpr std::array<StringField, 7> SYSTEM_STRINGS{
    SUSERRECORD::SYSOPNAME, SUSERRECORD::SYSTEMNAME, SUSERRECORD::LOCATION, SUSERRECORD::FIDONET,
    SUSERRECORD::PHONE,     SUSERRECORD::BBSPATH,    SUSERRECORD::MAILPATH};

inline constexpr std::string_view SYSTEM_RECORD_NAME = "VELDINFO.DAT";
inline constexpr std::string_view OLD_SYSTEM_RECORD_NAME = "SYSVELD.DAT";

// LOGS and LOGNAME are always written as a pair.
struct LogChoice {
    std::string_view logs;
    std::string_view logname;
};
// VELD-SYS's choices, "1" to "3" in order.
inline constexpr std::array<LogChoice, 3> LOG_CHOICES{{{"1", "veldor.log"}, {"2", "ra.log"}, {"3", "System.log"}}};
// What VCONVERT writes for every converted record: VELDOR's own log, spelled as the older release did.
inline constexpr LogChoice CONVERTED_LOG{"1", "Veldor.log"};
void set_log(SUSERRECORD& ur, const LogChoice& choice);

// Read the record: all zero, then at most the first 239 bytes of the open file; a shorter file fills
// only the start. The file is left at its start.
void read_system_record(platform::DosFile& file, SUSERRECORD& ur, platform::CallSite loc = {});
// Create the file: 0 bytes, open for reading and writing, locked in the program's sharing mode
// before it is cut, so a file another program holds keeps its content (error 5).
platform::OpenResult create_system_file(platform::FileSystem& files);
// Saves a file of one record: the open file `file`, known as `name`, ends up as exactly `record`,
// synced to the disk, old or new after a power cut. A file of the record's length (or a new, empty
// one) is written in place through the journal (common/journal.hpp; other programs may hold it open), any other by
// the safe replace, after which `file` is the new file, opened in `mode`. A save of the file that
// did not finish is rolled back first. The caller holds the file's update lock.
void save_record_file(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                      platform::OpenMode mode, std::span<const std::uint8_t> record, platform::CallSite loc = {});
// save_record_file(), keeping what the file held as its backup (common/backup.hpp) when `record`
// differs from it, in one step with the save: a save that is refused, fails or does not finish
// leaves the file and the older backup as they were; one that stands has the backup exactly the
// file it overwrote (the steps: suserrecord.cpp). Whether a backup was written.
bool save_record_keeping_backup(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                                platform::OpenMode mode, std::span<const std::uint8_t> record,
                                platform::CallSite loc = {});
// An editor's save of the fields one screen asks for: under the update lock, into the record as the
// file holds it at the moment of the save (`file` reopened when the name refers to another file
// now), so what another program saved meanwhile in the other fields stays. `ur` becomes the record
// as saved.
void save_system_fields(platform::FileSystem& files, platform::DosFile& file, SUSERRECORD& ur,
                        std::span<const StringField> fields, platform::CallSite loc = {});
// The whole record written as the one record of the file `name`, under the update lock: the file
// opened in `mode`, or made when there is none; a file made here that could not be filled is
// removed again. What a file that was there held is kept as its backup when it differs
// (save_record_keeping_backup); whether it was. `file` is closed at the end.
bool write_system_file(platform::FileSystem& files, platform::DosFile& file, std::string_view name,
                       platform::OpenMode mode, const SUSERRECORD& ur, platform::CallSite loc = {});

}  // namespace common
