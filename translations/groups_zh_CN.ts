<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Access</name>
    <message>
        <source>a text value ends in the middle of a character</source>
        <translation>一个文本值在字符中间结束</translation>
    </message>
    <message>
        <source>a date lies outside the years 100 to 9999</source>
        <translation>一个日期超出了 100 年至 9999 年的范围</translation>
    </message>
    <message>
        <source>the table %1 cannot be read</source>
        <translation>无法读取表 %1</translation>
    </message>
    <message>
        <source>the columns of the table %1 cannot be read</source>
        <translation>无法读取表 %1 的列</translation>
    </message>
    <message>
        <source>a long value&apos;s head is cut short</source>
        <translation>一个长值的头部不完整</translation>
    </message>
    <message>
        <source>a long value is cut short</source>
        <translation>一个长值不完整</translation>
    </message>
    <message>
        <source>a value is shorter than its type</source>
        <translation>一个值比它的类型短</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>%1 is not an Access database</source>
        <translation>%1 不是 Access 数据库</translation>
    </message>
    <message>
        <source>%1 is not an Access database libmdb can open</source>
        <translation>%1 不是 libmdb 能打开的 Access 数据库</translation>
    </message>
    <message>
        <source>%1 is an Access 97 database (Jet 3), which this program does not convert</source>
        <translation>%1 是 Access 97 数据库（Jet 3），本程序不转换这种数据库</translation>
    </message>
    <message>
        <source>%1 is cut short: it ends within a page</source>
        <translation>%1 不完整：文件在一页的中间结束</translation>
    </message>
    <message>
        <source>the tables of %1 cannot be read</source>
        <translation>无法读取 %1 中的表</translation>
    </message>
    <message>
        <source>%1 has no table %2, and no other table</source>
        <translation>%1 中没有表 %2，也没有其他表</translation>
    </message>
    <message>
        <source>%1 has no table %2; its tables: %3</source>
        <translation>%1 中没有表 %2；其中的表：%3</translation>
    </message>
    <message>
        <source>the table %1 changed while it was read</source>
        <translation>表 %1 在读取期间发生了变化</translation>
    </message>
    <message>
        <source>row %1 of the table %2 cannot be read</source>
        <translation>无法读取表 %2 的第 %1 行</translation>
    </message>
    <message>
        <source>row %1 of the table %2, column %3: %4</source>
        <translation>表 %2 的第 %1 行，列 %3：%4</translation>
    </message>
    <message>
        <source>a page of the table %1 is damaged</source>
        <translation>表 %1 的一页已损坏</translation>
    </message>
    <message>
        <source>a row of the table %1 that moved cannot be found</source>
        <translation>找不到表 %1 中一个已移动的行</translation>
    </message>
    <message>
        <source>the table %1 holds %2 rows, but %3 could be read: the file is damaged</source>
        <translation>表 %1 含有 %2 行，但只能读取 %3 行：文件已损坏</translation>
    </message>
    <message>
        <source>an index of the table %1 names no column</source>
        <translation>表 %1 的一个索引没有指向任何列</translation>
    </message>
    <message>
        <source>%1 has a database password; give it with --password</source>
        <translation>%1 设有数据库密码；请用 --password 提供密码</translation>
    </message>
    <message>
        <source>%1 has no database password, but one was given</source>
        <translation>%1 没有数据库密码，但提供了密码</translation>
    </message>
    <message>
        <source>the password given for %1 is not its database password</source>
        <translation>为 %1 提供的密码不是它的数据库密码</translation>
    </message>
    <message>
        <source>the table %1 has two columns named %2</source>
        <translation>表 %1 中有两个名为 %2 的列</translation>
    </message>
    <message>
        <source>the table %1 has no column ID, by which the program tells its rows apart</source>
        <translation>表 %1 中没有列 ID，而本程序要靠它区分各行</translation>
    </message>
    <message>
        <source>the table %1 has no column %2; it was added, empty</source>
        <translation>表 %1 中没有列 %2；已添加该列，内容为空</translation>
    </message>
    <message>
        <source>the column %1 is of a kind this program does not convert (Decimal, attachments, multiple values)</source>
        <translation>列 %1 的类型本程序不转换（小数、附件、多值字段）</translation>
    </message>
    <message>
        <source>a text value holds half of a character (a lone UTF-16 surrogate), which cannot be stored as text</source>
        <translation>文本值含有半个字符（孤立的 UTF-16 代理项），无法作为文本存储</translation>
    </message>
    <message>
        <source>a value lies outside its row: the row is damaged</source>
        <translation>值超出了所在的行：该行已损坏</translation>
    </message>
    <message>
        <source>the default value of the column %1 (%2) was not carried over: it has no like in the new database</source>
        <translation>列 %1 的默认值（%2）未被带过来：新数据库中没有与之对应的写法</translation>
    </message>
    <message>
        <source>%1 cannot be converted here: this build of the program reads no Access files; convert it with groups-initdb on Debian</source>
        <translation>%1 无法在此转换：本程序的这个版本不读取 Access 文件；请在 Debian 上用 groups-initdb 转换</translation>
    </message>
</context>
<context>
    <name>Boxes</name>
    <message>
        <source>The key or click given while waiting for the database was not used.</source>
        <translation>等待数据库期间的那次按键或点击没有被使用。</translation>
    </message>
    <message>
        <source>The %1 keys or clicks given while waiting for the database were not used.</source>
        <translation>等待数据库期间的 %1 次按键或点击没有被使用。</translation>
    </message>
</context>
<context>
    <name>EDatabaseError</name>
    <message>
        <source>Stopped waiting for the database; nothing more was sent to it</source>
        <translation>已停止等待数据库；没有再向数据库发送任何命令</translation>
    </message>
    <message>
        <source>Cannot open database: the data source is not a valid PostgreSQL connection string</source>
        <translation>无法打开数据库：数据源不是有效的 PostgreSQL 连接字符串</translation>
    </message>
    <message>
        <source>an Access database (&quot;%1&quot;)</source>
        <translation>Access 数据库（“%1”）</translation>
    </message>
    <message>
        <source>the data source must be an absolute file path</source>
        <translation>数据源必须是文件的绝对路径</translation>
    </message>
    <message>
        <source>The SQL text is empty</source>
        <translation>SQL 文本为空</translation>
    </message>
    <message>
        <source>The statement returns no rows to show</source>
        <translation>该语句不返回可显示的行</translation>
    </message>
    <message>
        <source>Only one SQL statement can be opened at a time</source>
        <translation>一次只能打开一条 SQL 语句</translation>
    </message>
    <message>
        <source>The connection is not open</source>
        <translation>连接没有打开</translation>
    </message>
    <message>
        <source>unknown database error</source>
        <translation>未知的数据库错误</translation>
    </message>
    <message>
        <source>Cannot open database &quot;%1&quot;</source>
        <translation>无法打开数据库“%1”</translation>
    </message>
    <message>
        <source>Provider cannot be found: &quot;%1&quot;</source>
        <translation>找不到提供程序：“%1”</translation>
    </message>
    <message>
        <source>The row was changed or deleted by another user since it was read; nothing was overwritten</source>
        <translation>读取该行之后，其他用户更改或删除了它；没有覆盖任何内容</translation>
    </message>
    <message>
        <source>the file is %1, which this program cannot open; convert it with groups-initdb --from &quot;%2&quot; NEW-FILE, then put NEW-FILE in its place</source>
        <translation>该文件是%1，本程序无法打开；请用 groups-initdb --from &quot;%2&quot; 新文件 进行转换，然后用新文件替换它</translation>
    </message>
</context>
<context>
    <name>FormReader</name>
    <message>
        <source>Error reading %1%2: %3</source>
        <translation>读取 %1%2 时出错：%3</translation>
    </message>
    <message>
        <source>a setting must be a [name, value] pair</source>
        <translation>设置必须是 [名称, 值] 对</translation>
    </message>
    <message>
        <source>Property %1 does not exist</source>
        <translation>属性 %1 不存在</translation>
    </message>
    <message>
        <source>Invalid property value: no method %1</source>
        <translation>属性值无效：没有方法 %1</translation>
    </message>
    <message>
        <source>Invalid property value</source>
        <translation>属性值无效</translation>
    </message>
    <message>
        <source>Class %1 not found</source>
        <translation>找不到类 %1</translation>
    </message>
    <message>
        <source>Class %1 cannot be created</source>
        <translation>无法创建类 %1</translation>
    </message>
    <message>
        <source>Invalid property value: %1 not found</source>
        <translation>属性值无效：找不到 %1</translation>
    </message>
    <message>
        <source>The window&apos;s description cannot be read: %1</source>
        <translation>无法读取窗口的描述：%1</translation>
    </message>
    <message>
        <source>a component has no name</source>
        <translation>有一个组件没有名称</translation>
    </message>
    <message>
        <source>A component named %1 already exists</source>
        <translation>名为 %1 的组件已经存在</translation>
    </message>
    <message>
        <source>The window&apos;s description is missing</source>
        <translation>窗口的描述缺失</translation>
    </message>
    <message>
        <source>Error reading Form1: component %1 not found</source>
        <translation>读取 Form1 时出错：找不到组件 %1</translation>
    </message>
</context>
<context>
    <name>Guard</name>
    <message>
        <source>The database server warned:</source>
        <translation>数据库服务器发出警告：</translation>
    </message>
    <message>
        <source>Stopped waiting for a standby: the change was stored on the server, but no standby has confirmed it; it may be lost if the server fails over.</source>
        <translation>已停止等待备用服务器：更改已保存在服务器上，但尚无备用服务器确认；如果服务器发生故障切换，此更改可能会丢失。</translation>
    </message>
    <message>
        <source>The stop came too late: the database had already carried out the command.</source>
        <translation>停止得太晚：数据库已经执行了该命令。</translation>
    </message>
</context>
<context>
    <name>Import</name>
    <message>
        <source>row %1</source>
        <translation>第 %1 行</translation>
    </message>
    <message>
        <source>row %1 (%2)</source>
        <translation>第 %1 行（%2）</translation>
    </message>
    <message>
        <source>%1 of the table %2 was refused: %3</source>
        <translation>表 %2 的%1被拒绝：%3</translation>
    </message>
    <message>
        <source>stopped; nothing was made</source>
        <translation>已停止；没有新建任何内容</translation>
    </message>
</context>
<context>
    <name>Sample</name>
    <message>
        <source>the data source is not a valid PostgreSQL connection string</source>
        <translation>数据源不是有效的 PostgreSQL 连接字符串</translation>
    </message>
    <message>
        <source>the database &quot;%1&quot; already holds a table %2; it was left as it is</source>
        <translation>数据库“%1”中已有表 %2；未作任何更改</translation>
    </message>
    <message>
        <source>the data source must be an absolute file path</source>
        <translation>数据源必须是文件的绝对路径</translation>
    </message>
    <message>
        <source>%1 already exists; it was left as it is</source>
        <translation>%1 已存在；未作任何更改</translation>
    </message>
    <message>
        <source>Cannot create %1: %2</source>
        <translation>无法创建 %1：%2</translation>
    </message>
    <message>
        <source>a row has %1 values for %2 columns</source>
        <translation>一行有 %1 个值，但有 %2 列</translation>
    </message>
    <message>
        <source>the new database does not read back what was stored in it; nothing was kept</source>
        <translation>新数据库读回的内容与存入的不一致；没有保留任何内容</translation>
    </message>
    <message>
        <source>the column %1 holds the character U+0000, which PostgreSQL cannot store in text</source>
        <translation>列 %1 含有字符 U+0000，PostgreSQL 无法在文本中存储它</translation>
    </message>
</context>
<context>
    <name>TADOConnection</name>
    <message>
        <source>Stopped: the list was not read; it stays closed and shows no rows.</source>
        <translation>已停止：列表没有读取，保持关闭，不显示任何行。</translation>
    </message>
    <message>
        <source>Stopped: the database did not carry out the change; nothing was stored.</source>
        <translation>已停止：数据库没有执行这项更改，没有保存任何内容。</translation>
    </message>
    <message>
        <source>Stopped: the database did not carry out the deletion; the row is still there.</source>
        <translation>已停止：数据库没有执行删除，该行仍然存在。</translation>
    </message>
    <message>
        <source>Stopped: the connection was not opened.</source>
        <translation>已停止：连接没有打开。</translation>
    </message>
    <message>
        <source>Provider cannot be found: the %1 driver is not installed</source>
        <translation>找不到提供程序：没有安装 %1 驱动程序</translation>
    </message>
</context>
<context>
    <name>TDBGrid</name>
    <message>
        <source>The cell cannot be changed</source>
        <translation>该单元格不能更改</translation>
    </message>
    <message>
        <source>Only the current row can be changed.</source>
        <translation>只能更改当前行。</translation>
    </message>
    <message>
        <source>row %1</source>
        <translation>第 %1 行</translation>
    </message>
    <message>
        <source>current row, being changed</source>
        <translation>当前行，正在更改</translation>
    </message>
    <message>
        <source>current row, new</source>
        <translation>当前行，新行</translation>
    </message>
    <message>
        <source>current row</source>
        <translation>当前行</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>表格</translation>
    </message>
</context>
<context>
    <name>TDataSet</name>
    <message>
        <source>Cannot modify a read-only dataset: %1</source>
        <translation>无法修改只读数据集：%1</translation>
    </message>
    <message>
        <source>Dataset not in edit or insert mode</source>
        <translation>数据集不处于编辑或插入状态</translation>
    </message>
    <message>
        <source>Field &apos;%1&apos; not found</source>
        <translation>找不到字段“%1”</translation>
    </message>
    <message>
        <source>Parameter &apos;%1&apos; not found</source>
        <translation>找不到参数“%1”</translation>
    </message>
    <message>
        <source>Missing Connection or ConnectionString</source>
        <translation>缺少 Connection 或 ConnectionString</translation>
    </message>
    <message>
        <source>its lock type is read-only</source>
        <translation>它的锁定类型为只读</translation>
    </message>
    <message>
        <source>its rows come from more than one table</source>
        <translation>它的行来自多个表</translation>
    </message>
    <message>
        <source>its rows come from no table</source>
        <translation>它的行不来自任何表</translation>
    </message>
    <message>
        <source>the column %1 appears more than once</source>
        <translation>列 %1 出现了不止一次</translation>
    </message>
    <message>
        <source>the table has no primary key</source>
        <translation>该表没有主键</translation>
    </message>
    <message>
        <source>the key column %1 is not among its columns</source>
        <translation>键列 %1 不在它的列中</translation>
    </message>
    <message>
        <source>The database did not store the new row</source>
        <translation>数据库没有保存新行</translation>
    </message>
</context>
<context>
    <name>TField</name>
    <message>
        <source>(BLOB)</source>
        <translation>（二进制数据）</translation>
    </message>
</context>
<context>
    <name>TLabeledEdit</name>
    <message>
        <source>A group name is one line: the text to paste holds a line break, and was not pasted.</source>
        <translation>组名只能是一行：要粘贴的文本含有换行，没有粘贴。</translation>
    </message>
</context>
<context>
    <name>WaitBox</name>
    <message>
        <source>Stop (Ctrl+Break)</source>
        <translation>停止 (Ctrl+Break)</translation>
    </message>
    <message>
        <source>Waiting for the database</source>
        <translation>正在等待数据库</translation>
    </message>
    <message>
        <source>Stopping: waiting for the database to answer (%1 s).</source>
        <translation>正在停止：等待数据库响应（%1 秒）。</translation>
    </message>
    <message>
        <source>Reading rows: %L1 so far (%2 s).
Stop cancels the reading and leaves the list empty.</source>
        <translation>正在读取数据行：已读取 %L1 行（%2 秒）。
“停止”将取消读取，列表将为空。</translation>
    </message>
    <message>
        <source>Waiting for the database to answer (%1 s).
Stop cancels the command; a message then says whether it was carried out.</source>
        <translation>正在等待数据库响应（%1 秒）。
“停止”将取消该命令，随后会有消息告知命令是否已执行。</translation>
    </message>
</context>
<context>
    <name>groups-initdb</name>
    <message>
        <source>--rows takes a whole number of 0 or more</source>
        <translation>--rows 的值须为大于或等于 0 的整数</translation>
    </message>
    <message>
        <source>unexpected argument %1</source>
        <translation>意外的参数 %1</translation>
    </message>
    <message>
        <source>Password of the Access file: </source>
        <translation>Access 文件的密码：</translation>
    </message>
    <message>
        <source>%L1 of %L2 rows (%L3 rows a second, %4 s left)</source>
        <translation>已完成 %L1 行，共 %L2 行（每秒 %L3 行，还剩 %4 秒）</translation>
    </message>
    <message>
        <source>usage: groups-initdb [--rows N] PATH
       groups-initdb [--rows N] --connection &quot;Provider=NAME;Data Source=…&quot;
       groups-initdb --from FILE [--password] PATH|--connection &quot;…&quot;
Makes a new database holding the table Groups with N sample rows: a file at PATH,
or the table in the database that the connection string names.
With --from, the table Groups of the Access file FILE instead, every row as stored;
--password asks for the file&apos;s database password.
NAME is one of: %1
</source>
        <translation>用法：groups-initdb [--rows N] 路径
      groups-initdb [--rows N] --connection &quot;Provider=名称;Data Source=…&quot;
      groups-initdb --from 文件 [--password] 路径|--connection &quot;…&quot;
新建一个数据库，其中的表 Groups 含有 N 行示例数据：在“路径”处新建一个文件，
或在连接字符串所指的数据库中新建该表。
使用 --from 时，改为取 Access 文件“文件”中的表 Groups，每一行都按原样保存；
--password 会询问该文件的数据库密码。
“名称”为以下之一：%1
</translation>
    </message>
</context>
</TS>
