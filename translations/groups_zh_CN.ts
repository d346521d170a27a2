<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>EDatabaseError</name>
    <message>
        <source>Stopped waiting for the database; nothing more was sent to it</source>
        <translation>已停止等待数据库；没有再向数据库发送任何命令</translation>
    </message>
</context>
<context>
    <name>Guard</name>
    <message>
        <source>The change was stored on the server, but no standby has confirmed it; it may be lost if the server fails over.</source>
        <translation>更改已保存在服务器上，但尚无备用服务器确认；如果服务器发生故障切换，此更改可能会丢失。</translation>
    </message>
    <message>
        <source>The database server warned:</source>
        <translation>数据库服务器发出警告：</translation>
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
        <source>usage: groups-initdb [--rows N] PATH
       groups-initdb [--rows N] --connection &quot;Provider=NAME;Data Source=…&quot;
Makes a new database holding the table Groups with N sample rows: a file at PATH,
or the table in the database that the connection string names.
NAME is one of: %1
</source>
        <translation>用法：groups-initdb [--rows N] 路径
      groups-initdb [--rows N] --connection &quot;Provider=名称;Data Source=…&quot;
新建一个数据库，其中的表 Groups 含有 N 行示例数据：在“路径”处新建一个文件，
或在连接字符串所指的数据库中新建该表。
“名称”为以下之一：%1
</translation>
    </message>
    <message>
        <source>--rows takes a whole number of 0 or more</source>
        <translation>--rows 的值须为大于或等于 0 的整数</translation>
    </message>
    <message>
        <source>unexpected argument %1</source>
        <translation>意外的参数 %1</translation>
    </message>
</context>
</TS>
