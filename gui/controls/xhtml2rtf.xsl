<?xml version="1.0" encoding="UTF-8"?>
<!-- The XHTML subset of the program's texts (br, p, b, i, u, font, a) as RTF for the rich labels.
     __rtf_codepage__ is replaced by the RTF character set of the default font before use. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:h="http://www.w3.org/1999/xhtml" xmlns:xhtml2rtf="urn:korvelav:xhtml2rtf"
    exclude-result-prefixes="h xhtml2rtf">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:param name="fcharset-rtf-value" select="'__rtf_codepage__'"/>

  <!-- Font colours are six hexadecimal digits RRGGBB, with or without '#'; the colour table holds
       each distinct one once, in the order of first use. -->
  <xsl:key name="colour" match="h:font[@color]" use="translate(@color, 'abcdef#', 'ABCDEF')"/>
  <xsl:variable name="colours" select="//h:font[string-length(translate(@color, '#', '')) = 6
      and translate(translate(@color, '#', ''), '0123456789abcdefABCDEF', '') = ''
      and generate-id() = generate-id(key('colour', translate(@color, 'abcdef#', 'ABCDEF'))[1])]"/>

  <xsl:template match="/">
    <xsl:text>{\rtf1\ansi\deff0{\fonttbl{\f0\fcharset</xsl:text>
    <xsl:value-of select="$fcharset-rtf-value"/>
    <xsl:text> Tahoma;}}</xsl:text>
    <xsl:if test="$colours">
      <xsl:text>{\colortbl ;</xsl:text>
      <xsl:for-each select="$colours">
        <xsl:variable name="c" select="translate(@color, 'abcdef#', 'ABCDEF')"/>
        <xsl:text>\red</xsl:text>
        <xsl:call-template name="hex"><xsl:with-param name="s" select="substring($c, 1, 2)"/></xsl:call-template>
        <xsl:text>\green</xsl:text>
        <xsl:call-template name="hex"><xsl:with-param name="s" select="substring($c, 3, 2)"/></xsl:call-template>
        <xsl:text>\blue</xsl:text>
        <xsl:call-template name="hex"><xsl:with-param name="s" select="substring($c, 5, 2)"/></xsl:call-template>
        <xsl:text>;</xsl:text>
      </xsl:for-each>
      <xsl:text>}</xsl:text>
    </xsl:if>
    <xsl:text>\f0\fs16 </xsl:text>
    <xsl:apply-templates select="h:html/h:body"/>
    <xsl:text>}</xsl:text>
  </xsl:template>

  <xsl:template match="h:body"><xsl:apply-templates/></xsl:template>
  <xsl:template match="h:br"><xsl:text>\line </xsl:text></xsl:template>
  <xsl:template match="h:p"><xsl:apply-templates/><xsl:text>\par </xsl:text></xsl:template>
  <xsl:template match="h:b"><xsl:text>{\b </xsl:text><xsl:apply-templates/><xsl:text>}</xsl:text></xsl:template>
  <xsl:template match="h:i"><xsl:text>{\i </xsl:text><xsl:apply-templates/><xsl:text>}</xsl:text></xsl:template>
  <xsl:template match="h:u"><xsl:text>{\ul </xsl:text><xsl:apply-templates/><xsl:text>}</xsl:text></xsl:template>
  <xsl:template match="h:font">
    <xsl:text>{</xsl:text>
    <xsl:variable name="first" select="key('colour', translate(@color, 'abcdef#', 'ABCDEF'))[1]"/>
    <xsl:if test="$first and count($colours | $first) = count($colours)">
      <xsl:text>\cf</xsl:text>
      <xsl:value-of select="count($first/preceding::h:font[count(. | $colours) = count($colours)])
          + count($first/ancestor::h:font[count(. | $colours) = count($colours)]) + 1"/>
      <xsl:text> </xsl:text>
    </xsl:if>
    <xsl:if test="number(@size) &gt; 0">
      <xsl:text>\fs</xsl:text><xsl:value-of select="2 * number(@size)"/><xsl:text> </xsl:text>
    </xsl:if>
    <xsl:apply-templates/>
    <xsl:text>}</xsl:text>
  </xsl:template>
  <xsl:template match="h:a">
    <xsl:text>{\field{\*\fldinst{HYPERLINK "</xsl:text>
    <xsl:call-template name="escape"><xsl:with-param name="s" select="translate(@href, '&quot;', '')"/></xsl:call-template>
    <xsl:text>"}}{\fldrslt{\ul </xsl:text>
    <xsl:apply-templates/>
    <xsl:text>}}}</xsl:text>
  </xsl:template>
  <!-- Elements outside the subset keep their text. -->
  <xsl:template match="*"><xsl:apply-templates/></xsl:template>
  <xsl:template match="text()">
    <xsl:call-template name="escape"><xsl:with-param name="s" select="."/></xsl:call-template>
  </xsl:template>

  <!-- Two hexadecimal digits as a number. -->
  <xsl:template name="hex">
    <xsl:param name="s"/>
    <xsl:value-of select="16 * string-length(substring-before('0123456789ABCDEF', substring($s, 1, 1)))
        + string-length(substring-before('0123456789ABCDEF', substring($s, 2, 1)))"/>
  </xsl:template>

  <!-- RTF's own characters \ { } are escaped. -->
  <xsl:template name="escape">
    <xsl:param name="s"/>
    <xsl:choose>
      <xsl:when test="$s = ''"/>
      <xsl:otherwise>
        <xsl:variable name="c" select="substring($s, 1, 1)"/>
        <xsl:choose>
          <xsl:when test="$c = '\' or $c = '{' or $c = '}'"><xsl:text>\</xsl:text><xsl:value-of select="$c"/></xsl:when>
          <xsl:otherwise><xsl:value-of select="$c"/></xsl:otherwise>
        </xsl:choose>
        <xsl:call-template name="escape"><xsl:with-param name="s" select="substring($s, 2)"/></xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
