import com.healthmarketscience.jackcess.Column;
import com.healthmarketscience.jackcess.CursorBuilder;
import com.healthmarketscience.jackcess.Database;
import com.healthmarketscience.jackcess.DatabaseBuilder;
import com.healthmarketscience.jackcess.Index;
import com.healthmarketscience.jackcess.IndexCursor;
import com.healthmarketscience.jackcess.Row;
import com.healthmarketscience.jackcess.Table;
import java.io.File;

// Reads tables through their primary keys as Access does: for each table
// named, walks the key from its first entry to its last ("order", the table,
// then the key values in that order), then looks each value given up through
// it ("find", the table, the value, and the key of the record found or \\N).
// Prints "nokey" and the table for a table without a primary key.
//
// java -cp jetdump.jar:... PrimaryKeyLookup.java FILE TABLE VALUE... [-- TABLE VALUE...]...
public class PrimaryKeyLookup {
  public static void main(String[] args) throws Exception {
    try (Database db = new DatabaseBuilder(new File(args[0])).setReadOnly(true).open()) {
      int at = 1;
      while (at < args.length) {
        int end = at + 1;
        while (end < args.length && !args[end].equals("--")) {
          ++end;
        }
        walk(db.getTable(args[at]), args[at], java.util.Arrays.copyOfRange(args, at + 1, end));
        at = end + 1;
      }
    }
  }

  static void walk(Table table, String name, String[] values) throws Exception {
    Index key;
    try {
      key = table.getPrimaryKeyIndex();
    } catch (IllegalArgumentException e) {
      System.out.println("nokey\t" + name);
      return;
    }
    Column column = key.getColumns().get(0).getColumn();
    IndexCursor cursor = CursorBuilder.createCursor(key);
    StringBuilder order = new StringBuilder("order\t" + name);
    for (Row row : cursor) {
      order.append('\t').append(row.get(column.getName()));
    }
    System.out.println(order);
    for (String text : values) {
      Object value = text;
      switch (column.getType()) {
        case LONG: value = Integer.valueOf(text); break;
        case DOUBLE: value = Double.valueOf(text); break;
        default: break;
      }
      Row row = CursorBuilder.findRowByPrimaryKey(table, value);
      System.out.println("find\t" + name + "\t" + text + "\t"
          + (row == null ? "\\N" : String.valueOf(row.get(column.getName()))));
    }
  }
}
