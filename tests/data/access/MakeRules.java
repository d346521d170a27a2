// Writes rules_v2000.mdb: a table Groups whose columns carry the rules an
// Access designer sets on them, Required and Default Value, with a few rows,
// and its truth CSV. Built and run with the Access writer's jar (Jackcess):
//   CP=jackcess.jar:/usr/share/java/commons-lang3.jar:/usr/share/java/commons-logging.jar
//   javac -cp $CP -d /tmp/gen MakeRules.java && java -cp $CP:/tmp/gen MakeRules OUTDIR
import com.healthmarketscience.jackcess.*;
import java.io.*;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
import java.time.LocalDateTime;

public class MakeRules {
  public static void main(String[] args) throws Exception {
    Path out = Paths.get(args[0]);
    Files.createDirectories(out);
    File file = out.resolve("groups_v2000_rules.mdb").toFile();
    file.delete();
    try (Database db = new DatabaseBuilder(file).setFileFormat(Database.FileFormat.V2000).create()) {
      // Rows as given: no Default Value filled in for a NULL.
      db.setEvaluateExpressions(false);
      Table t = new TableBuilder("Groups")
          .addColumn(new ColumnBuilder("ID", DataType.LONG).setAutoNumber(true))
          .addColumn(new ColumnBuilder("GroupName", DataType.TEXT).setLengthInUnits(50)
              .putProperty(PropertyMap.REQUIRED_PROP, true)
              .putProperty(PropertyMap.ALLOW_ZERO_LEN_PROP, false)
              .putProperty(PropertyMap.DEFAULT_VALUE_PROP, "\"New \"\"group\"\"\""))
          .addColumn(new ColumnBuilder("UserID", DataType.LONG)
              .putProperty(PropertyMap.DEFAULT_VALUE_PROP, "-7"))
          .addColumn(new ColumnBuilder("CreateTime", DataType.SHORT_DATE_TIME)
              .putProperty(PropertyMap.DEFAULT_VALUE_PROP, "=Now()"))
          .addColumn(new ColumnBuilder("Remark", DataType.MEMO)
              .putProperty(PropertyMap.DEFAULT_VALUE_PROP, "'none'"))
          .addColumn(new ColumnBuilder("State", DataType.LONG)
              .putProperty(PropertyMap.REQUIRED_PROP, true)
              .putProperty(PropertyMap.DEFAULT_VALUE_PROP, "1"))
          .addColumn(new ColumnBuilder("Score", DataType.DOUBLE)
              .putProperty(PropertyMap.DEFAULT_VALUE_PROP, "2.5"))
          .addColumn(new ColumnBuilder("Active", DataType.BOOLEAN)
              .putProperty(PropertyMap.DEFAULT_VALUE_PROP, "True"))
          .addColumn(new ColumnBuilder("Code", DataType.TEXT).setLengthInUnits(10)
              .putProperty(PropertyMap.DEFAULT_VALUE_PROP, "=Left(\"abc\",1)"))
          .addIndex(new IndexBuilder(IndexBuilder.PRIMARY_KEY_NAME).addColumns("ID").setPrimaryKey())
          .toTable(db);
      t.addRow(Column.AUTO_NUMBER, "Admins", 1, LocalDateTime.of(2003, 5, 1, 9, 30), "first", 0, 1.5, true, "a");
      t.addRow(Column.AUTO_NUMBER, "Guests", null, null, null, 2, null, false, null);
      t.addRow(Column.AUTO_NUMBER, "组", -7, LocalDateTime.of(2024, 2, 29, 23, 59, 59), "", 1, 2.5, true, "");
    }
    try (Writer w = Files.newBufferedWriter(out.resolve("groups_v2000_rules.mdb.Groups.csv"), StandardCharsets.UTF_8)) {
      w.write("ID,GroupName,UserID,CreateTime,Remark,State,Score,Active,Code\n");
      w.write("1,\"Admins\",1,\"2003-05-01 09:30:00\",\"first\",0,1.5,1,\"a\"\n");
      w.write("2,\"Guests\",,,,2,,0,\n");
      w.write("3,\"组\",-7,\"2024-02-29 23:59:59\",\"\",1,2.5,1,\"\"\n");
    }
  }
}
